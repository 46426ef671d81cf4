/*
 * Runs the policy-id store on real files in a temporary directory. What a write leaves is checked
 * twice, as raw bytes on disk and through ReadPolicyId, since the two differ for long ids and ids
 * with a zero byte. Where the log matters, its capture starts after any write that only prepares
 * the test, so the lines compared come from the call under test.
 */
#include "chrome/installer/quarn_updater/update_utils.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/logged_text.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

class PolicyIdStoreTest : public quarn::test::TempDirTest {
 protected:
  // Goes round ReadPolicyId to see bytes that it cuts off. A file that is missing also gives the
  // empty text here.
  std::string FileBytes(const std::string& app_key) const {
    std::ifstream file(dir_ + "/" + app_key + ".txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  const std::string dir_ = temp_.path();
};

struct RoundTripCase {
  const char* name;
  // std::string rather than const char*, since some ids hold zero bytes.
  std::string written;
  std::string read_back;
};

class PolicyIdRoundTripTest : public PolicyIdStoreTest,
                              public testing::WithParamInterface<RoundTripCase> {};

TEST_P(PolicyIdRoundTripTest, StoresWholeIdReadsBackItsHead) {
  WritePolicyId(dir_, "app", GetParam().written);
  EXPECT_EQ(FileBytes("app"), GetParam().written);  // stored whole, no terminator
  EXPECT_EQ(ReadPolicyId(dir_, "app"), GetParam().read_back);
}

// Ids with a zero byte are built with an explicit length, or the literal would end at the zero.
// The 150-byte id changes letter after byte 100, so reading one byte too many would show as a "b".
const RoundTripCase kRoundTripCases[] = {
    {"Plain", "policy-42", "policy-42"},
    {"Utf8", "p\xC3\xA9-\xE2\x82\xAC", "p\xC3\xA9-\xE2\x82\xAC"},
    {"Exactly100Bytes", std::string(100, 'x'), std::string(100, 'x')},
    {"Only100Of150Bytes", std::string(100, 'a') + std::string(50, 'b'), std::string(100, 'a')},
    {"CutAtZeroByte", std::string("ab\0cd", 5), "ab"},
    {"LeadingZeroByte", std::string("\0abc", 4), ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         PolicyIdRoundTripTest,
                         testing::ValuesIn(kRoundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase>& param_info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters and digits.
                           return std::string(param_info.param.name);
                         });

// Shared by the tests of a missing file and of a directory in its place, which must look the same
// to the caller and in the log.
const quarn::test::LogLine kNoFileWarning = {
    "WARNING", "update_utils.cc",
    "It may be an error, or there is no file save policyId for first update query."};

TEST_F(PolicyIdStoreTest, MissingFileGivesEmptyIdWithWarning) {
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(ReadPolicyId(dir_, "never-written"), "");
  EXPECT_EQ(log.Lines(), std::vector<quarn::test::LogLine>{kNoFileWarning});
}

TEST_F(PolicyIdStoreTest, EmptyFileGivesEmptyIdSilently) {
  WritePolicyId(dir_, "app", "");
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(ReadPolicyId(dir_, "app"), "");
  EXPECT_EQ(log.Text(), "");
}

TEST_F(PolicyIdStoreTest, WriteReplacesLongerContent) {
  WritePolicyId(dir_, "app", "a-long-policy-id");
  WritePolicyId(dir_, "app", "short");
  EXPECT_EQ(FileBytes("app"), "short");
  WritePolicyId(dir_, "app", "");
  // FileBytes could not tell an empty file from a missing one, so existence and size are checked
  // directly.
  EXPECT_TRUE(fs::exists(dir_ + "/app.txt"));
  EXPECT_EQ(fs::file_size(dir_ + "/app.txt"), 0u);
}

TEST_F(PolicyIdStoreTest, UnwritableLocationIsLoggedAndLeavesNoFile) {
  const std::string missing_dir = Path("does-not-exist");
  quarn::test::ScopedLogCapture log;
  WritePolicyId(missing_dir, "app", "p1");
  // The store does not create the user-data directory; a failed write must not bring it into
  // being.
  EXPECT_FALSE(fs::exists(quarn::test::Utf8Path(missing_dir)));
  // The file's path with the platform's separator.
  const std::string file = quarn::test::Utf8String(quarn::test::Utf8Path(missing_dir) / "app.txt");
  EXPECT_EQ(
      log.Lines(),
      (std::vector<quarn::test::LogLine>{
          {"ERROR", "update_utils.cc", "Write policyId failed:" + quarn::test::LoggedText(file)}}));
}

// Reads happen after both writes, so a file shared by the two keys would give "b1" for "stable".
TEST_F(PolicyIdStoreTest, ProductLinesKeepSeparateFiles) {
  WritePolicyId(dir_, "stable", "s1");
  WritePolicyId(dir_, "beta", "b1");
  EXPECT_EQ(ReadPolicyId(dir_, "stable"), "s1");
  EXPECT_EQ(ReadPolicyId(dir_, "beta"), "b1");
}

TEST_F(PolicyIdStoreTest, DirectoryInPlaceOfFileReadsAsEmpty) {
  fs::create_directory(dir_ + "/app.txt");
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(ReadPolicyId(dir_, "app"), "");
  EXPECT_EQ(log.Lines(), std::vector<quarn::test::LogLine>{kNoFileWarning});
}

}  // namespace
