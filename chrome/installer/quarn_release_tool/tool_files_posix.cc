#include "chrome/installer/quarn_release_tool/tool_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/crypto/sha256.h"
#include "common/scoped_fd_posix.h"

namespace {

constexpr size_t kReadChunkSize = 64 * 1024;

std::string Reason(int error_number) {
  return strerror(error_number);
}

// Opens a regular file for reading without following a link at its last component. A FIFO
// is opened without waiting for a writer and then refused like any other non-regular file.
bool OpenRegularFile(const std::string& path, base::ScopedFd* fd, std::string* error) {
  fd->reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd->valid()) {
    *error =
        path + ": " +
        (errno == ELOOP ? std::string("is a symbolic link, which is not followed") : Reason(errno));
    return false;
  }
  struct stat info;
  if (fstat(fd->get(), &info) != 0) {
    *error = path + ": " + Reason(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": is not a regular file";
    return false;
  }
  return true;
}

// Reads up to `size` bytes; 0 at the end of the file, -1 (errno set) on a failure.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  ssize_t count;
  do {
    count = read(fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A temporary file of this process: removed on every path out, also after it was linked in
// under its final name (which keeps the content).
class TemporaryFile {
 public:
  // A new file, mode 0600, named after `target` in the same directory (so that link() can
  // give it the target's name). valid() is false, with the reason in `error`, when it could
  // not be made.
  TemporaryFile(const std::string& directory, const std::string& target, std::string* error) {
    std::string name = directory + "/." + target + ".tmp-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkostemp creates with O_EXCL: never through a link, never an existing file.
    fd_.reset(mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd_.valid()) {
      *error = directory + ": cannot make a file there: " + Reason(errno);
      return;
    }
    path_ = buffer.data();
  }
  ~TemporaryFile() {
    fd_.reset();
    if (!path_.empty())
      unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  base::ScopedFd fd_;
  std::string path_;
};

// Reads the regular file at `path` to its end, handing every piece to `consume`, which may
// stop the read by returning false (with `error` set).
bool ReadEachPiece(const std::string& path,
                   const std::function<bool(const char* bytes, size_t count)>& consume,
                   std::string* error) {
  base::ScopedFd fd;
  if (!OpenRegularFile(path, &fd, error))
    return false;
  char buffer[kReadChunkSize];
  for (;;) {
    const ssize_t count = ReadSome(fd.get(), buffer, sizeof(buffer));
    if (count < 0) {
      *error = path + ": " + Reason(errno);
      return false;
    }
    if (count == 0)
      return true;
    if (!consume(buffer, static_cast<size_t>(count)))
      return false;
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path,
                   size_t max_size,
                   std::string* content,
                   std::string* error) {
  std::string bytes;
  const bool read = ReadEachPiece(
      path,
      [&](const char* piece, size_t count) {
        if (bytes.size() + count > max_size) {
          *error = path + ": is larger than " + std::to_string(max_size) + " bytes";
          return false;
        }
        bytes.append(piece, count);
        return true;
      },
      error);
  if (!read)
    return false;
  *content = std::move(bytes);
  return true;
}

bool DigestFile(const std::string& path, FileDigest* digest, std::string* error) {
  base::Sha256 sha256;
  uint64_t size = 0;
  const bool read = ReadEachPiece(
      path,
      [&](const char* piece, size_t count) {
        if (!sha256.Update(piece, count)) {
          *error = "the crypto library failed to compute the SHA-256";
          return false;
        }
        size += count;
        return true;
      },
      error);
  if (!read)
    return false;
  const std::optional<base::Sha256Digest> sum = sha256.Finish();
  if (!sum) {
    *error = "the crypto library failed to compute the SHA-256";
    return false;
  }
  digest->sha256_hex = base::Sha256ToHex(*sum);
  digest->size = size;
  return true;
}

bool WriteNewPrivateFile(const std::string& path, std::string_view content, std::string* error) {
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    *error = path + ": names no file";
    return false;
  }
  const std::string directory =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");

  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    *error = path + (S_ISLNK(info.st_mode) ? ": is a symbolic link" : ": already exists") +
             "; a key file is never replaced";
    return false;
  }
  if (errno != ENOENT) {
    *error = path + ": " + Reason(errno);
    return false;
  }

  TemporaryFile temporary(directory, name, error);
  if (!temporary.valid())
    return false;
  if (fchmod(temporary.fd(), S_IRUSR | S_IWUSR) != 0 || !WriteAll(temporary.fd(), content) ||
      fsync(temporary.fd()) != 0) {
    *error = temporary.path() + ": cannot write: " + Reason(errno);
    return false;
  }
  // link() fails when anything, a dangling link included, has taken the name meanwhile.
  if (link(temporary.path().c_str(), path.c_str()) != 0) {
    *error = path + ": " +
             (errno == EEXIST ? std::string("already exists; a key file is never replaced")
                              : Reason(errno));
    return false;
  }
  // The new name reaches the disk with the directory. The file is complete either way, so a
  // directory that cannot be flushed (some file systems refuse) is no failure.
  const base::ScopedFd directory_fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd.valid())
    fsync(directory_fd.get());
  return true;
}
