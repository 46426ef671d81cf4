// The policy-id store's paths on Windows ("\" between the components, UTF-8 turned to UTF-16
// only for the file system).

#include <filesystem>
#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

using quarn::test::Utf8Path;

class PolicyIdStoreWinTest : public quarn::test::TempDirTest {
 protected:
  const std::string dir_ = temp_.path();
};

TEST_F(PolicyIdStoreWinTest, FileIsNamedAfterAppKeyInUserDir) {
  EXPECT_EQ(PolicyIdFilePath("C:\\data\\user", "key1"), "C:\\data\\user\\key1.txt");
  // Joined as text: a trailing separator gives a doubled one, which Windows accepts.
  EXPECT_EQ(PolicyIdFilePath("C:\\data\\user\\", "key1"), "C:\\data\\user\\\\key1.txt");
  EXPECT_EQ(PolicyIdFilePath("", "key1"), "\\key1.txt");
}

TEST_F(PolicyIdStoreWinTest, NonAsciiUserDirAndDoubledSeparator) {
  // "é" and "€" in the directory name: the file lands where the UTF-8 text says.
  const std::string user_dir = dir_ + "\\caf\xC3\xA9 \xE2\x82\xAC";
  ASSERT_TRUE(fs::create_directory(Utf8Path(user_dir)));
  WritePolicyId(user_dir + "\\", "app", "pol-1");
  EXPECT_TRUE(fs::exists(Utf8Path(user_dir + "\\app.txt")));
  EXPECT_EQ(ReadPolicyId(user_dir, "app"), "pol-1");
  EXPECT_EQ(ReadPolicyId(user_dir + "\\", "app"), "pol-1");
}

TEST_F(PolicyIdStoreWinTest, MalformedUtf8PathIsAFailure) {
  quarn::test::ScopedLogCapture log;
  WritePolicyId(dir_, "a\xFF", "p1");
  EXPECT_EQ(ReadPolicyId(dir_, "a\xFF"), "");
  const std::vector<quarn::test::LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, "ERROR");
  EXPECT_EQ(lines[1].severity, "WARNING");
  EXPECT_TRUE(fs::is_empty(Utf8Path(dir_)));
}

}  // namespace
