/*
 * Tests the POSIX lock at two levels. One directory test opens the lock directory below a
 * temporary parent, so it can plant unsuitable directories without touching the real one. The
 * fixture's tests go through SingleInstanceLock and therefore use the real directory under /tmp,
 * where they compute the lock file's path to inspect, occupy or remove it. Rivals for the lock are
 * a second object in the same process and forked children, some with a changed environment and one
 * that is killed while holding it.
 */
#include "base/process/single_instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/process/single_instance_lock_posix.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_temp_dir.h"

namespace base {
namespace {

using quarn::test::ScopedEnvironmentVariable;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

TEST(SingleInstanceLockDirectoryTest, FollowsTheUserIdOnly) {
  EXPECT_EQ(SingleInstanceLockDirectory("/tmp", 1000), "/tmp/quarn-updater-1000");
  EXPECT_EQ(SingleInstanceLockFilePath("Name"),
            "/tmp/quarn-updater-" + std::to_string(geteuid()) + "/Name.lock");
}

TEST(SingleInstanceLockDirectoryTest, OnlyAPrivateDirectoryOfTheUserIsUsed) {
  const uid_t me = geteuid();
  const struct {
    const char* what;
    // Returns whether the setup worked, so that a failed setup stops the test instead of passing
    // for a refusal.
    std::function<bool(const std::string& at)> plant;  // at: the directory's place
    bool usable;
    bool needs_root;
  } cases[] = {
      {"missing: made", [](const std::string&) { return true; }, true, false},
      {"own, 0700", [](const std::string& at) { return mkdir(at.c_str(), 0700) == 0; }, true,
       false},
      {"own, others may read", [](const std::string& at) { return mkdir(at.c_str(), 0755) == 0; },
       true, false},
      {"group may write",
       [](const std::string& at) {
         // The umask cuts the mode given to mkdir but not the one given to chmod. With umask 022,
         // mkdir with 0770 would yield 0750, which is a usable directory.
         return mkdir(at.c_str(), 0700) == 0 && chmod(at.c_str(), 0770) == 0;
       },
       false, false},
      {"all may write, as /tmp",
       [](const std::string& at) {
         // The sticky bit does not excuse the write bits: the check looks at group and other write
         // permission alone.
         return mkdir(at.c_str(), 0700) == 0 && chmod(at.c_str(), 01777) == 0;
       },
       false, false},
      {"a link to a private directory",
       [](const std::string& at) {
         // The link's target would pass every check by itself, so only the refusal to follow links
         // can reject this case.
         return mkdir((at + ".real").c_str(), 0700) == 0 &&
                symlink((at + ".real").c_str(), at.c_str()) == 0;
       },
       false, false},
      {"a file", [](const std::string& at) { return WriteStringToFile(at, ""); }, false, false},
      {"of another user",
       [](const std::string& at) {
         // The mode stays 0700, which leaves the owner as the only reason to refuse.
         return mkdir(at.c_str(), 0700) == 0 && chown(at.c_str(), 65534, 65534) == 0;
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0)
      continue;  // only root can give a directory away
    ScopedTempDir parent;
    const std::string at = SingleInstanceLockDirectory(parent.path(), me);
    ASSERT_TRUE(c.plant(at));
    ScopedFd dir;
    std::string error;
    EXPECT_EQ(OpenSingleInstanceLockDirectory(parent.path(), me, &dir, &error), c.usable) << error;
    // A refusal must leave the descriptor unset and give a reason; a success must do the opposite.
    EXPECT_EQ(dir.valid(), c.usable);
    EXPECT_EQ(error.empty(), c.usable) << error;
    if (c.usable) {
      struct stat info {};
      ASSERT_EQ(fstat(dir.get(), &info), 0);
      EXPECT_EQ(info.st_uid, me);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
  }
  // A directory made here has mode 0700 whatever the umask.
  ScopedTempDir parent;
  // With this umask mkdir turns 0700 into 0500, in which the owner could not create a lock file.
  // The chmod that follows a successful mkdir has to restore the write bit.
  const mode_t umask_before = umask(0277);
  ScopedFd dir;
  std::string error;
  EXPECT_TRUE(OpenSingleInstanceLockDirectory(parent.path(), me, &dir, &error)) << error;
  // The umask belongs to the whole process, so it is put back before the ASSERT below can leave
  // the test early.
  umask(umask_before);
  struct stat info {};
  ASSERT_EQ(stat(SingleInstanceLockDirectory(parent.path(), me).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Each test takes a lock of its own name, so that tests running at the same time never meet.
class SingleInstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two simultaneous runs of the same test apart as well.
    name_ = std::string("QuarnLockTest_") +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid());
    path_ = SingleInstanceLockFilePath(name_);
  }
  void TearDown() override {
    // Releasing a lock leaves its file in place, so it is removed here. One test plants a
    // directory at this path.
    std::filesystem::remove_all(path_);
    std::filesystem::remove(path_ + ".outside");
    std::filesystem::remove(path_ + ".created");
  }

  std::string name_;
  std::string path_;
};

TEST_F(SingleInstanceLockTest, SecondHolderIsRefusedUntilTheFirstEnds) {
  {
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire(name_), SingleInstanceLock::State::kAcquired);
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SingleInstanceLock second;
    // flock belongs to the open file description, not to the process, so a second open of the same
    // file conflicts even within one process.
    EXPECT_EQ(second.Acquire(name_), SingleInstanceLock::State::kHeldElsewhere);
  }
  SingleInstanceLock third;
  EXPECT_EQ(third.Acquire(name_), SingleInstanceLock::State::kAcquired)
      << "the file left behind does not count";
}

// Runs `body` in a child process and returns its exit code (-1 when it did not exit).
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  // _exit keeps the child from returning into the test runner and from running the destructors of
  // the parent's objects, such as temporary directories. The exit code carries only 8 bits, which
  // is enough for a State, and -1 matches none of them.
  if (child == 0)
    _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A desktop login and a scheduled task run with different environments; they still meet one
// lock.
TEST_F(SingleInstanceLockTest, RunsWithDifferentEnvironmentsMeetOneLock) {
  ScopedTempDir first_runtime;
  ScopedTempDir second_runtime;
  // Declared outside the block so that the lock outlasts the environment it was taken in.
  SingleInstanceLock held;
  {
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", first_runtime.path());
    ScopedEnvironmentVariable home("HOME", first_runtime.path());
    ASSERT_EQ(held.Acquire(name_), SingleInstanceLock::State::kAcquired);
  }
  // The child inherits a copy of the locked descriptor, but Acquire opens the file anew and so
  // meets the lock. Closing the copy at the child's exit does not release it, since the parent's
  // descriptor stays open.
  const int state = InChild([&] {
    setenv("XDG_RUNTIME_DIR", second_runtime.path().c_str(), 1);
    setenv("HOME", second_runtime.path().c_str(), 1);
    setenv("TMPDIR", second_runtime.path().c_str(), 1);
    SingleInstanceLock lock;
    return static_cast<int>(lock.Acquire(name_));
  });
  EXPECT_EQ(state, static_cast<int>(SingleInstanceLock::State::kHeldElsewhere));
  const int without = InChild([&] {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("HOME");
    SingleInstanceLock lock;
    return static_cast<int>(lock.Acquire(name_));
  });
  EXPECT_EQ(without, static_cast<int>(SingleInstanceLock::State::kHeldElsewhere));
}

TEST_F(SingleInstanceLockTest, LockHeldByAnotherProcess) {
  // The child reports through this pipe once it has tried the lock, so the parent cannot call
  // Acquire too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Takes the lock by hand, so this also checks the path the updater uses.
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT, 0600);
    const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    ssize_t ignored = write(ready[1], &ok, 1);
    (void)ignored;
    pause();  // held until killed
    _exit(0);
  }
  ASSERT_GT(child, 0);
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // instead of blocking forever.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');
  {
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(name_), SingleInstanceLock::State::kHeldElsewhere);
  }
  kill(child, SIGKILL);
  int status = 0;
  // Waiting for the child ensures that it has ended, and its descriptor with it, before the lock
  // is tried again.
  waitpid(child, &status, 0);
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(name_), SingleInstanceLock::State::kAcquired)
      << "a crashed holder leaves a stale file that does not count";
}

TEST_F(SingleInstanceLockTest, AnythingButOurOwnFileIsUnavailable) {
  // `outside` is a real file that gets the lock path as its second name; `created` is the missing
  // target of the symbolic link and must stay missing.
  const std::string outside = path_ + ".outside";
  const std::string created = path_ + ".created";
  const struct {
    const char* what;
    std::function<bool()> plant;
    bool needs_root;
  } cases[] = {
      {"directory", [&] { return mkdir(path_.c_str(), 0700) == 0; }, false},
      // Opening must not wait for a peer.
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600) == 0; }, false},
      {"symbolic link", [&] { return symlink(created.c_str(), path_.c_str()) == 0; }, false},
      {"second name of another file",
       [&] { return WriteStringToFile(outside, "") && link(outside.c_str(), path_.c_str()) == 0; },
       false},
      {"file of another user",
       [&] { return WriteStringToFile(path_, "") && chown(path_.c_str(), 65534, 65534) == 0; },
       true},
  };
  // The lock's directory exists once a lock was taken.
  {
    // The lock is released at the end of this block; otherwise the directory would be there but
    // the lock still held.
    SingleInstanceLock made;
    ASSERT_EQ(made.Acquire(name_), SingleInstanceLock::State::kAcquired);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0)
      continue;  // only root can give a file away
    // mkdir, mkfifo, symlink and link all fail on an existing name, so the path is cleared first,
    // at the start also of the file left by the lock above.
    std::filesystem::remove(path_);
    ASSERT_TRUE(c.plant());
    SingleInstanceLock lock;
    // The answer must not be kHeldElsewhere, because no process holds a lock on what was planted.
    EXPECT_EQ(lock.Acquire(name_), SingleInstanceLock::State::kUnavailable);
    EXPECT_FALSE(std::filesystem::exists(created)) << "nothing created through the link";
    std::filesystem::remove(path_);
    std::filesystem::remove(outside);
  }
}

}  // namespace
}  // namespace base
