/* Fault injection for the fault campaign tests, loaded with LD_PRELOAD into the program under
 * test. It counts the program's calls of one kind and fails (or kills the process right
 * before) the Nth of them:
 *   QUARN_FAULT_CALL    open, write, fsync, rename, read, close, recv or send
 *   QUARN_FAULT_NTH     1-based index among the calls of that kind; unset or 0: count only
 *   QUARN_FAULT_ERRNO   ENOSPC, EIO or EACCES (default EIO)
 *   QUARN_FAULT_KILL    1: SIGKILL right before the Nth call instead of failing it
 *   QUARN_FAULT_COUNTS  a file that gets one line at exit: the calls of each kind and
 *                       whether the fault was injected ("open=3 write=9 ... fired=1")
 *   QUARN_FAULT_ARM     "call": nothing is counted until the program calls
 *                       quarn_fault_arm() (found with dlsym), and nothing after
 *                       quarn_fault_disarm()
 * Only calls on regular files and sockets count (an open counts unless its path names
 * something else that exists), and only those of the process that loaded the shim: a forked
 * child is left alone, and the variables above and LD_PRELOAD are removed from the
 * environment at load so that programs the run starts (its installer) run unchanged.
 *
 * The stdio calls of the library (fopen, fread, fwrite, fflush, fclose) are counted as open,
 * read, write, write and close: their own system calls happen inside libc, where no preload
 * reaches. A failed stdio call sets the stream's error flag, as a real one does.
 *
 * The hooks run on any thread and must not allocate or take locks: counters are atomics and
 * the shim's own file is written with raw system calls at exit. */

#define _GNU_SOURCE
/* The hooks below define the very functions that fortified headers wrap. */
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define QUARN_EXPORT __attribute__((visibility("default")))

enum Kind { kOpen, kWrite, kFsync, kRename, kRead, kClose, kRecv, kSend, kKindCount };

static const char* const kKindNames[kKindCount] = {"open", "write", "fsync", "rename",
                                                   "read", "close", "recv",  "send"};

static int g_target = -1; /* the kind to fault; -1: count only */
static long g_nth = 0;    /* 1-based; 0: never */
static int g_errno = EIO; /* what the faulted call reports */
static int g_kill = 0;    /* SIGKILL instead of failing */
static long g_pid = 0;    /* the process that loaded the shim */
static int g_armed = 1;   /* counting on */
static int g_fired = 0;   /* the fault was injected */
static char g_counts_path[4096];
static long g_counts[kKindCount];

static long RawPid(void) {
  return syscall(SYS_getpid);
}

/* Whether a call of `kind` is the one to fault; counts it. Never allocates. */
static int Hit(int kind) {
  if (!__atomic_load_n(&g_armed, __ATOMIC_ACQUIRE) || RawPid() != g_pid)
    return 0;
  const long index = __atomic_add_fetch(&g_counts[kind], 1, __ATOMIC_RELAXED);
  if (kind != g_target || index != g_nth)
    return 0;
  __atomic_store_n(&g_fired, 1, __ATOMIC_RELEASE);
  if (g_kill)
    syscall(SYS_kill, g_pid, SIGKILL);
  return 1;
}

/* Regular files and sockets only: pipes, terminals, directories, event descriptors pass. */
static int Counted(int fd) {
  struct stat info;
  if (fd < 0 || syscall(SYS_fstat, fd, &info) != 0)
    return 0;
  return S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode);
}

/* An open counts unless the path names something that exists and is no regular file. */
static int CountedPath(int dirfd, const char* path, int flags) {
  struct stat info;
  if (!path)
    return 0;
  const int at_flags = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
  if (syscall(SYS_newfstatat, dirfd, path, &info, at_flags) != 0)
    return 1;
  return S_ISREG(info.st_mode);
}

static int Fault(int kind, int counted) {
  if (!counted || !Hit(kind))
    return 0;
  errno = g_errno;
  return 1;
}

static int StreamFault(int kind, FILE* stream) {
  if (!stream || !Fault(kind, Counted(fileno(stream))))
    return 0;
  stream->_flags |= _IO_ERR_SEEN;
  return 1;
}

/* dlsym gives an object pointer; a union turns it into a function pointer without a cast
 * that ISO C leaves undefined. */
#define REAL(name, type)               \
  static type real = NULL;             \
  if (!real) {                         \
    union {                            \
      void* object;                    \
      type function;                   \
    } next = {dlsym(RTLD_NEXT, name)}; \
    real = next.function;              \
  }

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*OpenCheckFn)(const char*, int);
typedef int (*OpenAtCheckFn)(int, const char*, int);
typedef int (*MkstempFn)(char*);
typedef int (*MkostempFn)(char*, int);
typedef FILE* (*FopenFn)(const char*, const char*);
typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef ssize_t (*ReadChkFn)(int, void*, size_t, size_t);
typedef size_t (*FwriteFn)(const void*, size_t, size_t, FILE*);
typedef size_t (*FreadFn)(void*, size_t, size_t, FILE*);
typedef int (*StreamFn)(FILE*);
typedef int (*FdFn)(int);
typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameAtFn)(int, const char*, int, const char*);
typedef int (*RenameAt2Fn)(int, const char*, int, const char*, unsigned int);
typedef ssize_t (*RecvFn)(int, void*, size_t, int);
typedef ssize_t (*RecvFromFn)(int, void*, size_t, int, __SOCKADDR_ARG, socklen_t*);
typedef ssize_t (*RecvMsgFn)(int, struct msghdr*, int);
typedef ssize_t (*SendFn)(int, const void*, size_t, int);
typedef ssize_t (*SendToFn)(int, const void*, size_t, int, __CONST_SOCKADDR_ARG, socklen_t);
typedef ssize_t (*SendMsgFn)(int, const struct msghdr*, int);

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define DEFINE_OPEN(name)                                   \
  QUARN_EXPORT int name(const char* path, int flags, ...) { \
    va_list args;                                           \
    va_start(args, flags);                                  \
    const mode_t mode = ModeOf(flags, args);                \
    va_end(args);                                           \
    REAL(#name, OpenFn);                                    \
    if (Fault(kOpen, CountedPath(AT_FDCWD, path, flags)))   \
      return -1;                                            \
    return real(path, flags, mode);                         \
  }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

#define DEFINE_OPENAT(name)                                            \
  QUARN_EXPORT int name(int dirfd, const char* path, int flags, ...) { \
    va_list args;                                                      \
    va_start(args, flags);                                             \
    const mode_t mode = ModeOf(flags, args);                           \
    va_end(args);                                                      \
    REAL(#name, OpenAtFn);                                             \
    if (Fault(kOpen, CountedPath(dirfd, path, flags)))                 \
      return -1;                                                       \
    return real(dirfd, path, flags, mode);                             \
  }
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

/* The fortified forms that _FORTIFY_SOURCE builds call instead. */
#define DEFINE_OPEN_CHECK(name)                           \
  QUARN_EXPORT int name(const char* path, int flags) {    \
    REAL(#name, OpenCheckFn);                             \
    if (Fault(kOpen, CountedPath(AT_FDCWD, path, flags))) \
      return -1;                                          \
    return real(path, flags);                             \
  }
DEFINE_OPEN_CHECK(__open_2)
DEFINE_OPEN_CHECK(__open64_2)

#define DEFINE_OPENAT_CHECK(name)                                 \
  QUARN_EXPORT int name(int dirfd, const char* path, int flags) { \
    REAL(#name, OpenAtCheckFn);                                   \
    if (Fault(kOpen, CountedPath(dirfd, path, flags)))            \
      return -1;                                                  \
    return real(dirfd, path, flags);                              \
  }
DEFINE_OPENAT_CHECK(__openat_2)
DEFINE_OPENAT_CHECK(__openat64_2)

QUARN_EXPORT int mkstemp(char* path_template) {
  REAL("mkstemp", MkstempFn);
  if (Fault(kOpen, 1))
    return -1;
  return real(path_template);
}

QUARN_EXPORT int mkostemp(char* path_template, int flags) {
  REAL("mkostemp", MkostempFn);
  if (Fault(kOpen, 1))
    return -1;
  return real(path_template, flags);
}

#define DEFINE_FOPEN(name)                                      \
  QUARN_EXPORT FILE* name(const char* path, const char* mode) { \
    REAL(#name, FopenFn);                                       \
    if (Fault(kOpen, CountedPath(AT_FDCWD, path, 0)))           \
      return NULL;                                              \
    return real(path, mode);                                    \
  }
DEFINE_FOPEN(fopen)
DEFINE_FOPEN(fopen64)

QUARN_EXPORT ssize_t write(int fd, const void* data, size_t count) {
  REAL("write", WriteFn);
  if (Fault(kWrite, Counted(fd)))
    return -1;
  return real(fd, data, count);
}

#define DEFINE_PWRITE(name)                                                         \
  QUARN_EXPORT ssize_t name(int fd, const void* data, size_t count, off_t offset) { \
    REAL(#name, PwriteFn);                                                          \
    if (Fault(kWrite, Counted(fd)))                                                 \
      return -1;                                                                    \
    return real(fd, data, count, offset);                                           \
  }
DEFINE_PWRITE(pwrite)
DEFINE_PWRITE(pwrite64)

QUARN_EXPORT ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL("writev", WritevFn);
  if (Fault(kWrite, Counted(fd)))
    return -1;
  return real(fd, parts, count);
}

QUARN_EXPORT size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  REAL("fwrite", FwriteFn);
  if (StreamFault(kWrite, stream))
    return 0;
  return real(data, size, count, stream);
}

QUARN_EXPORT int fflush(FILE* stream) {
  REAL("fflush", StreamFn);
  if (StreamFault(kWrite, stream))
    return EOF;
  return real(stream);
}

QUARN_EXPORT ssize_t read(int fd, void* data, size_t count) {
  REAL("read", ReadFn);
  if (Fault(kRead, Counted(fd)))
    return -1;
  return real(fd, data, count);
}

QUARN_EXPORT ssize_t __read_chk(int fd, void* data, size_t count, size_t size) {
  REAL("__read_chk", ReadChkFn);
  if (Fault(kRead, Counted(fd)))
    return -1;
  return real(fd, data, count, size);
}

#define DEFINE_PREAD(name)                                                    \
  QUARN_EXPORT ssize_t name(int fd, void* data, size_t count, off_t offset) { \
    REAL(#name, PreadFn);                                                     \
    if (Fault(kRead, Counted(fd)))                                            \
      return -1;                                                              \
    return real(fd, data, count, offset);                                     \
  }
DEFINE_PREAD(pread)
DEFINE_PREAD(pread64)

QUARN_EXPORT size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  REAL("fread", FreadFn);
  if (StreamFault(kRead, stream))
    return 0;
  return real(data, size, count, stream);
}

#define DEFINE_FSYNC(name)          \
  QUARN_EXPORT int name(int fd) {   \
    REAL(#name, FdFn);              \
    if (Fault(kFsync, Counted(fd))) \
      return -1;                    \
    return real(fd);                \
  }
DEFINE_FSYNC(fsync)
DEFINE_FSYNC(fdatasync)

/* A close that fails still releases the descriptor, as on Linux: the caller may not retry. */
QUARN_EXPORT int close(int fd) {
  REAL("close", FdFn);
  const int failed = Fault(kClose, Counted(fd));
  const int result = real(fd);
  if (failed) {
    errno = g_errno;
    return -1;
  }
  return result;
}

QUARN_EXPORT int fclose(FILE* stream) {
  REAL("fclose", StreamFn);
  const int failed = stream && Fault(kClose, Counted(fileno(stream)));
  const int result = real(stream);
  if (failed) {
    errno = g_errno;
    return EOF;
  }
  return result;
}

QUARN_EXPORT int rename(const char* from, const char* to) {
  REAL("rename", RenameFn);
  if (Fault(kRename, 1))
    return -1;
  return real(from, to);
}

QUARN_EXPORT int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL("renameat", RenameAtFn);
  if (Fault(kRename, 1))
    return -1;
  return real(from_dir, from, to_dir, to);
}

QUARN_EXPORT int renameat2(int from_dir,
                           const char* from,
                           int to_dir,
                           const char* to,
                           unsigned int flags) {
  REAL("renameat2", RenameAt2Fn);
  if (Fault(kRename, 1))
    return -1;
  return real(from_dir, from, to_dir, to, flags);
}

QUARN_EXPORT ssize_t recv(int fd, void* data, size_t count, int flags) {
  REAL("recv", RecvFn);
  if (Fault(kRecv, Counted(fd)))
    return -1;
  return real(fd, data, count, flags);
}

QUARN_EXPORT ssize_t
recvfrom(int fd, void* data, size_t count, int flags, __SOCKADDR_ARG from, socklen_t* from_size) {
  REAL("recvfrom", RecvFromFn);
  if (Fault(kRecv, Counted(fd)))
    return -1;
  return real(fd, data, count, flags, from, from_size);
}

QUARN_EXPORT ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
  REAL("recvmsg", RecvMsgFn);
  if (Fault(kRecv, Counted(fd)))
    return -1;
  return real(fd, message, flags);
}

QUARN_EXPORT ssize_t send(int fd, const void* data, size_t count, int flags) {
  REAL("send", SendFn);
  if (Fault(kSend, Counted(fd)))
    return -1;
  return real(fd, data, count, flags);
}

QUARN_EXPORT ssize_t sendto(int fd,
                            const void* data,
                            size_t count,
                            int flags,
                            __CONST_SOCKADDR_ARG to,
                            socklen_t to_size) {
  REAL("sendto", SendToFn);
  if (Fault(kSend, Counted(fd)))
    return -1;
  return real(fd, data, count, flags, to, to_size);
}

QUARN_EXPORT ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  REAL("sendmsg", SendMsgFn);
  if (Fault(kSend, Counted(fd)))
    return -1;
  return real(fd, message, flags);
}

QUARN_EXPORT void quarn_fault_arm(void) {
  __atomic_store_n(&g_armed, 1, __ATOMIC_RELEASE);
}

QUARN_EXPORT void quarn_fault_disarm(void) {
  __atomic_store_n(&g_armed, 0, __ATOMIC_RELEASE);
}

static int ErrnoByName(const char* name) {
  if (!name)
    return EIO;
  if (strcmp(name, "ENOSPC") == 0)
    return ENOSPC;
  if (strcmp(name, "EACCES") == 0)
    return EACCES;
  return EIO;
}

__attribute__((constructor)) static void LoadShim(void) {
  g_pid = RawPid();
  const char* call = getenv("QUARN_FAULT_CALL");
  for (int kind = 0; call && kind < kKindCount; ++kind) {
    if (strcmp(call, kKindNames[kind]) == 0)
      g_target = kind;
  }
  const char* nth = getenv("QUARN_FAULT_NTH");
  g_nth = nth ? strtol(nth, NULL, 10) : 0;
  g_errno = ErrnoByName(getenv("QUARN_FAULT_ERRNO"));
  const char* kill_switch = getenv("QUARN_FAULT_KILL");
  g_kill = kill_switch && strcmp(kill_switch, "1") == 0;
  const char* counts = getenv("QUARN_FAULT_COUNTS");
  if (counts && strlen(counts) < sizeof(g_counts_path))
    strcpy(g_counts_path, counts);
  const char* arm = getenv("QUARN_FAULT_ARM");
  g_armed = !(arm && strcmp(arm, "call") == 0);
  static const char* const kOwnVariables[] = {
      "LD_PRELOAD",       "QUARN_FAULT_CALL",   "QUARN_FAULT_NTH", "QUARN_FAULT_ERRNO",
      "QUARN_FAULT_KILL", "QUARN_FAULT_COUNTS", "QUARN_FAULT_ARM"};
  for (size_t i = 0; i < sizeof(kOwnVariables) / sizeof(kOwnVariables[0]); ++i)
    unsetenv(kOwnVariables[i]);
}

/* Appends `value` in decimal at `out`; returns the end. */
static char* AppendNumber(char* out, long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < (int)sizeof(digits));
  while (count > 0)
    *out++ = digits[--count];
  return out;
}

static char* AppendText(char* out, const char* text) {
  while (*text)
    *out++ = *text++;
  return out;
}

__attribute__((destructor)) static void WriteCounts(void) {
  if (!g_counts_path[0] || RawPid() != g_pid)
    return;
  char line[512];
  char* out = line;
  for (int kind = 0; kind < kKindCount; ++kind) {
    out = AppendText(out, kKindNames[kind]);
    *out++ = '=';
    out = AppendNumber(out, __atomic_load_n(&g_counts[kind], __ATOMIC_RELAXED));
    *out++ = ' ';
  }
  out = AppendText(out, "fired=");
  out = AppendNumber(out, __atomic_load_n(&g_fired, __ATOMIC_ACQUIRE));
  *out++ = '\n';
  const long fd = syscall(SYS_openat, AT_FDCWD, g_counts_path,
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  syscall(SYS_write, fd, line, (size_t)(out - line));
  syscall(SYS_close, fd);
}
