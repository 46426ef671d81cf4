/*
 * Tests process identities, an id paired with a start time, and the one-line file that stores one.
 * The fixture gives each test a directory of its own and the same record path twice: in UTF-8 for
 * the system calls and in UTF-16 for the functions under test. The tests cover a round trip for
 * the running process, identities that match no live process, and texts or links that must not be
 * read as a record.
 */
#include "base/process/process_record.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/process/process_identity.h"
#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::WriteStringToFile;

class ProcessRecordTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Must stay declared before path_ and path16_: members are initialized in this order, and each
  // is built from the one above.
  quarn::test::ScopedTempDir dir_;
  const std::string path_ = dir_.Append("record.pid");
  const std::u16string path16_ = base::UTF8ToUTF16(path_);
};

TEST_F(ProcessRecordTest, ThisProcessIsKnownByItsIdAndStartTime) {
  const std::optional<base::ProcessIdentity> self = base::IdentifyProcess(getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->process_id, static_cast<uint32_t>(getpid()));
  EXPECT_NE(self->start_time, 0u);
  EXPECT_TRUE(base::IsStillRunning(*self));

  ASSERT_TRUE(base::WriteProcessRecord(path16_, *self));
  EXPECT_EQ(ReadFileToString(path_),
            std::to_string(getpid()) + " " + std::to_string(self->start_time) + "\n");
  EXPECT_EQ(base::ReadProcessRecord(path16_), self);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProcessRecordTest, EndedOrOtherProcessesDoNotCountAsTheRecordedOne) {
  const std::optional<base::ProcessIdentity> self = base::IdentifyProcess(getpid());
  ASSERT_TRUE(self);
  // A child that has ended: a zombie first, then gone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(0);
  const std::optional<base::ProcessIdentity> child_identity =
      base::IdentifyProcess(static_cast<uint32_t>(child));
  // Waits up to 500 times 10 ms, about 5 seconds, for the child to end. It is not reaped until the
  // waitpid below, so its id cannot pass to another process meanwhile.
  for (int i = 0; i < 500 && base::IdentifyProcess(static_cast<uint32_t>(child)); ++i)
    usleep(10000);
  EXPECT_FALSE(base::IdentifyProcess(static_cast<uint32_t>(child))) << "a zombie has ended";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  // The first case keeps a live id and changes the start time alone, so an id comparison by itself
  // would wrongly accept it. The child may have ended before it was identified; its case then uses
  // start time 1.
  const struct {
    const char* what;
    base::ProcessIdentity identity;
  } cases[] = {
      {"an id that another process now has", {self->process_id, self->start_time + 1}},
      {"an ended process",
       {static_cast<uint32_t>(child), child_identity ? child_identity->start_time : 1}},
      {"no process", {0, self->start_time}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(base::IsStillRunning(c.identity));
  }
}

TEST_F(ProcessRecordTest, AnythingButAWholeRecordOfThisUsersOwnFileIsNoRecord) {
  EXPECT_FALSE(base::ReadProcessRecord(path16_)) << "none there";
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"12 34", "cut before its end"},
      {"12\n", "no start time"},
      {"12 34\n5", "more after it"},
      {"-12 34\n", "a negative id"},
      {"0 34\n", "no process has id 0"},
      {"12 x34\n", "not a number"},
      {"12  34\n", "two blanks"},
      {"99999999999 34\n", "an id too large"},
      {"1 000000000000000000000000000000000000000000000000000000000000034\n", "too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(WriteStringToFile(path_, c.text));
    EXPECT_FALSE(base::ReadProcessRecord(path16_));
  }

  // A link to a good record is not followed.
  const std::string target = dir_.Append("target.pid");
  ASSERT_TRUE(WriteStringToFile(target, "12 34\n"));
  // Reading the target directly succeeds, which shows that the refusal below comes from the link
  // and not from the text.
  EXPECT_EQ(base::ReadProcessRecord(base::UTF8ToUTF16(target)), (base::ProcessIdentity{12, 34}));
  // The last bad text is still at this path, and symlink fails on an existing name.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(base::ReadProcessRecord(path16_));
  // Writing replaces the link and leaves its target alone.
  ASSERT_TRUE(base::WriteProcessRecord(path16_, {56, 78}));
  EXPECT_EQ(ReadFileToString(target), "12 34\n");
  EXPECT_EQ(base::ReadProcessRecord(path16_), (base::ProcessIdentity{56, 78}));
}

}  // namespace
