#include "base/single_instance_lock.h"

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
#include <optional>

#include "base/single_instance_lock_posix.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_temp_dir.h"

namespace base {
namespace {

using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

constexpr char kName[] = "QuarnUpdater_ToAvoidDuplicateInstance";

TEST(SingleInstanceLockPathTest, OnlyDirectoriesThatNoOtherUserMayWrite) {
  ScopedTempDir dir;
  const std::string runtime = dir.Append("run");
  const std::string home = dir.Append("home");
  const std::string shared = dir.Append("shared");
  const std::string group = dir.Append("group");
  const std::string file = dir.Append("file");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // as /tmp
  ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
  ASSERT_EQ(chmod(group.c_str(), 0770), 0);
  ASSERT_TRUE(WriteStringToFile(file, ""));
  const uid_t me = getuid();
  const std::string in_runtime = runtime + "/" + kName + ".lock";
  const std::string in_home = home + "/." + kName + ".lock";
  const struct {
    const char* runtime_dir;
    const char* home_dir;
    uid_t uid;
    std::optional<std::string> path;
    const char* why;
  } cases[] = {
      {runtime.c_str(), home.c_str(), me, in_runtime, "runtime directory"},
      {nullptr, home.c_str(), me, in_home, "runtime directory unset"},
      {"", home.c_str(), me, in_home, "runtime directory empty"},
      {file.c_str(), home.c_str(), me, in_home, "runtime directory is a file"},
      {"/nonexistent/dir", home.c_str(), me, in_home, "runtime directory missing"},
      {shared.c_str(), home.c_str(), me, in_home, "runtime directory writable by all"},
      {group.c_str(), home.c_str(), me, in_home, "runtime directory writable by the group"},
      {"run", home.c_str(), me, in_home, "relative runtime directory"},
      {runtime.c_str(), home.c_str(), me + 1, std::nullopt, "directories of another user"},
      {shared.c_str(), shared.c_str(), me, std::nullopt, "no private directory at all"},
      {nullptr, nullptr, me, std::nullopt, "nothing known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SingleInstanceLockPath(kName, c.runtime_dir, c.home_dir, c.uid), c.path);
  }
}

class SingleInstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    path_ = dir_.Append(std::string(kName) + ".lock");
  }

  ScopedTempDir dir_;
  quarn::test::ScopedEnvironmentVariable runtime_dir_{"XDG_RUNTIME_DIR", dir_.path()};
  std::string path_;
};

TEST_F(SingleInstanceLockTest, SecondHolderIsRefusedUntilTheFirstEnds) {
  {
    SingleInstanceLock first;
    ASSERT_EQ(first.Acquire(kName), SingleInstanceLock::State::kAcquired);
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire(kName), SingleInstanceLock::State::kHeldElsewhere);
  }
  SingleInstanceLock third;
  EXPECT_EQ(third.Acquire(kName), SingleInstanceLock::State::kAcquired)
      << "the file left behind does not count";
}

TEST_F(SingleInstanceLockTest, LockHeldByAnotherProcess) {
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
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');
  {
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), SingleInstanceLock::State::kHeldElsewhere);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(kName), SingleInstanceLock::State::kAcquired)
      << "a crashed holder leaves a stale file that does not count";
}

TEST_F(SingleInstanceLockTest, SymbolicLinkIsRefused) {
  const std::string target = dir_.Append("target");
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(kName), SingleInstanceLock::State::kUnavailable);
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing created through the link";
}

TEST_F(SingleInstanceLockTest, AnythingButOurOwnFileIsUnavailable) {
  const struct {
    const char* what;
    std::function<bool()> plant;
    bool needs_root;
  } cases[] = {
      {"directory", [&] { return mkdir(path_.c_str(), 0700) == 0; }, false},
      // Opening must not wait for a peer.
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600) == 0; }, false},
      {"file of another user",
       [&] { return WriteStringToFile(path_, "") && chown(path_.c_str(), 65534, 65534) == 0; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0)
      continue;  // only root can give a file away
    ASSERT_TRUE(c.plant());
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(kName), SingleInstanceLock::State::kUnavailable);
    std::filesystem::remove(path_);
  }
}

}  // namespace
}  // namespace base
