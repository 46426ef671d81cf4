#include "base/files/own_file_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/files/append_file.h"
#include "base/files/file_util.h"
#include "base/files/program_file.h"
#include "base/process/process_record.h"
#include "common/atomic_file.h"
#include "common/scoped_fd_posix.h"
#include "common/utf_string_conversions.h"
#include "testing/scoped_temp_dir.h"

namespace base {
namespace {

using quarn::test::ReadFileToString;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

constexpr char kHardLinkRefusal[] = "it has more than one name (a hard link)";

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// A second name, in the user-data directory, of a file outside it: O_NOFOLLOW cannot see it.
// Each of the updater's own files either refuses the name (reads and appends) or replaces it
// by a file of its own (whole-file writes by rename); none reads or writes the file outside.
TEST(OwnFileHardLinkTest, NoOwnFileReachesTheFileOutside) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string outside = dir.Append("outside");
  const std::string at = dir.Append("own_file");
  // A valid installer record, so that only the second name can make the read refuse it.
  const std::string kBytes = "4242 17\n";
  const struct {
    const char* what;
    std::function<void()> use;
    bool replaced;  // true: the name now is a file of its own
  } cases[] = {
      {"log (appended)",
       [&] {
         AppendOnlyFile log;
         std::string error;
         EXPECT_FALSE(log.Open(UTF8ToUTF16(at), &error));
         EXPECT_EQ(error, kHardLinkRefusal);
         EXPECT_FALSE(log.Write("line\n"));
       },
       false},
      {"log rotated onto its .old",
       [&] {
         const std::string log = dir.Append("log");
         ASSERT_TRUE(WriteStringToFile(log, "full log\n"));
         EXPECT_TRUE(ReplaceFilePath(UTF8ToUTF16(log), UTF8ToUTF16(at)));
         EXPECT_EQ(ReadFileToString(at), "full log\n");
       },
       true},
      {"policy id or installer record (read)",
       [&] {
         const ScopedFd fd(open(at.c_str(), O_RDONLY | kOwnFileOpenFlags));
         ASSERT_TRUE(fd.valid());
         EXPECT_EQ(OwnFileRefusal(fd.get()), kHardLinkRefusal);
         EXPECT_FALSE(ReadProcessRecord(UTF8ToUTF16(at)));
       },
       false},
      {"policy id (written)",
       [&] { EXPECT_TRUE(WriteFileAtomically(UTF8ToUTF16(at), "policy-2")); }, true},
      {"installer record (written)",
       [&] {
         EXPECT_TRUE(WriteProcessRecord(UTF8ToUTF16(at), ProcessIdentity{7, 8}));
       },
       true},
      {"package (opened to run)",
       [&] {
         ProgramFile package;
         std::string error;
         EXPECT_EQ(package.Open(at, &error), ProgramFile::OpenResult::kRefused);
         EXPECT_EQ(error, kHardLinkRefusal);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteStringToFile(outside, kBytes));
    ASSERT_EQ(chmod(outside.c_str(), 0640), 0);
    ASSERT_EQ(link(outside.c_str(), at.c_str()), 0);
    c.use();
    EXPECT_EQ(ReadFileToString(outside), kBytes);
    EXPECT_EQ(StatOf(outside).st_mode & 07777, 0640u);
    if (c.replaced) {
      EXPECT_EQ(StatOf(at).st_nlink, 1u);
      EXPECT_EQ(StatOf(outside).st_nlink, 1u);
    }
    ASSERT_EQ(unlink(at.c_str()), 0);
    ASSERT_EQ(unlink(outside.c_str()), 0);
  }
}

}  // namespace
}  // namespace base
