// The policy-id store's paths on POSIX ("/" between the components).

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "testing/planted_file_posix.h"
#include "testing/scoped_temp_dir.h"
#include "testing/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;
using quarn::test::Planted;

class PolicyIdStorePosixTest : public quarn::test::TempDirTest {
 protected:
  const std::string dir_ = temp_.path();
};

TEST_F(PolicyIdStorePosixTest, FileIsNamedAfterAppKeyInUserDir) {
  EXPECT_EQ(PolicyIdFilePath("/data/user", "key1"), "/data/user/key1.txt");
  // Joined as text: nothing is removed from a trailing separator.
  EXPECT_EQ(PolicyIdFilePath("/data/user/", "key1"), "/data/user//key1.txt");
  EXPECT_EQ(PolicyIdFilePath("", "key1"), "/key1.txt");
}

TEST_F(PolicyIdStorePosixTest, AnythingButOurOwnFileIsNeitherReadNorWrittenThrough) {
  const std::string path = dir_ + "/app.txt";
  const std::string target = dir_ + "/target";
  for (const Planted kind :
       {Planted::kSymbolicLink, Planted::kHardLink, Planted::kFifo, Planted::kFileOfAnotherUser}) {
    SCOPED_TRACE(Describe(kind));
    if (!CanPlant(kind))
      continue;
    ASSERT_TRUE(quarn::test::WriteStringToFile(target, "target"));
    ASSERT_TRUE(Plant(kind, path, target));
    // A hard link would make the file outside another name of the store: nothing is read
    // through it, and the write replaces the name instead of writing through it.
    EXPECT_EQ(ReadPolicyId(dir_, "app"), "");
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
