// The policy-id store's paths on POSIX ("/" between the components).

#include <filesystem>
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

}  // namespace
