// The policy-id store's paths on POSIX ("/" between the components).

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PolicyIdStorePosixTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_dir_.path().empty()); }

  quarn::test::ScopedTempDir temp_dir_;
  const std::string dir_ = temp_dir_.path();
};

TEST_F(PolicyIdStorePosixTest, FileIsNamedAfterAppKeyInUserDir) {
  EXPECT_EQ(PolicyIdFilePath("/data/user", "key1"), "/data/user/key1.txt");
  // Joined as text: nothing is removed from a trailing separator.
  EXPECT_EQ(PolicyIdFilePath("/data/user/", "key1"), "/data/user//key1.txt");
  EXPECT_EQ(PolicyIdFilePath("", "key1"), "/key1.txt");
}

TEST_F(PolicyIdStorePosixTest, UnwritableLocationIsLoggedAndLeavesNoFile) {
  const std::string missing_dir = dir_ + "/does-not-exist";
  quarn::test::ScopedLogCapture log;
  WritePolicyId(missing_dir, "app", "p1");
  EXPECT_FALSE(fs::exists(missing_dir));
  EXPECT_EQ(
      log.Lines(),
      (std::vector<quarn::test::LogLine>{
          {"ERROR", "update_utils.cc", "Write policyId failed:" + missing_dir + "/app.txt"}}));
}

TEST_F(PolicyIdStorePosixTest, AnythingButOurOwnFileIsNeitherReadNorWrittenThrough) {
  const std::string path = dir_ + "/app.txt";
  const std::string target = dir_ + "/target";
  const struct {
    const char* what;
    std::function<bool()> plant;
    bool needs_root;
  } cases[] = {
      {"symbolic link", [&] { return symlink(target.c_str(), path.c_str()) == 0; }, false},
      {"hard link", [&] { return link(target.c_str(), path.c_str()) == 0; }, false},
      // Reading must not wait for a writer.
      {"FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }, false},
      {"file of another user",
       [&] {
         return quarn::test::WriteStringToFile(path, "theirs") &&
                chown(path.c_str(), 65534, 65534) == 0;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0)
      continue;  // only root can give a file away
    ASSERT_TRUE(quarn::test::WriteStringToFile(target, "target"));
    ASSERT_TRUE(c.plant());
    const bool hard_link = std::string(c.what) == "hard link";
    // A hard link is this user's own file: its id is read, and the write still leaves the
    // other name alone.
    EXPECT_EQ(ReadPolicyId(dir_, "app"), hard_link ? "target" : "");
    WritePolicyId(dir_, "app", "p2");
    EXPECT_EQ(quarn::test::ReadFileToString(target), "target");
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadPolicyId(dir_, "app"), "p2");
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  EXPECT_EQ(std::vector<std::string>(), [&] {
    std::vector<std::string> left;  // no temporary file stays behind
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "target")
        left.push_back(entry.path().filename().string());
    }
    return left;
  }());
}

}  // namespace
