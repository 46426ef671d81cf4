#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

// A symbolic or a hard link at the path is replaced by a file of one name, only for its
// owner; the file outside keeps its bytes.
TEST(AtomicFilePosixTest, LinkInPlaceIsReplacedNotWrittenThrough) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ScopedTempDir dir;
    ScopedTempDir outside_dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string outside = outside_dir.Append("outside");
    ASSERT_TRUE(WriteStringToFile(outside, "keep"));
    const std::string path = dir.Append("record");
    ASSERT_EQ(hard ? link(outside.c_str(), path.c_str()) : symlink(outside.c_str(), path.c_str()),
              0);
    std::string error;
    ASSERT_TRUE(base::WriteFileAtomically(path, "new", &error)) << error;
    EXPECT_EQ(ReadFileToString(outside), "keep");
    EXPECT_EQ(ReadFileToString(path), "new");
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

}  // namespace
