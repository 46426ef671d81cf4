#include "base/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::ReadFileToString;
using quarn::test::WriteStringToFile;
using OpenResult = base::ProgramFile::OpenResult;

class ProgramFilePosixTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // A script that writes `marker` to the file "ran" beside it.
  std::string Script(const std::string& marker) const {
    // The single quotes keep a directory name with blanks in one piece for the shell.
    return "#!/bin/sh\necho " + marker + " > '" + dir_.Append("ran") + "'\n";
  }

  quarn::test::ScopedTempDir dir_;
  const std::string path_ = dir_.Append("package.exe");
};

TEST_F(ProgramFilePosixTest, OnlyARegularFileOfThisUserThatOthersCannotWriteOpens) {
  const std::string target = dir_.Append("target");
  ASSERT_TRUE(WriteStringToFile(target, Script("target")));
  const struct {
    const char* what;
    // The rows share one path, so each file is planted only when its turn comes and removed before
    // the next.
    std::function<bool()> plant;  // puts something at path_
    OpenResult result;
    const char* error;
    bool needs_root;
  } cases[] = {
      {"nothing", [] { return true; }, OpenResult::kMissing, "No such file or directory", false},
      {"symbolic link", [&] { return symlink(target.c_str(), path_.c_str()) == 0; },
       OpenResult::kRefused, "it is a symbolic link", false},
      // Opening must not wait for a writer.
      {"FIFO", [&] { return mkfifo(path_.c_str(), 0600) == 0; }, OpenResult::kRefused,
       "it is not a regular file", false},
      {"directory", [&] { return mkdir(path_.c_str(), 0700) == 0; }, OpenResult::kRefused,
       "it is not a regular file", false},
      {"world-writable file",
       [&] { return WriteStringToFile(path_, "x") && chmod(path_.c_str(), 0666) == 0; },
       OpenResult::kRefused, "other users may write it", false},
      {"file of another user",
       [&] { return WriteStringToFile(path_, "x") && chown(path_.c_str(), 65534, 65534) == 0; },
       OpenResult::kRefused, "it is owned by another user", true},
      {"own file", [&] { return WriteStringToFile(path_, "x") && chmod(path_.c_str(), 0664) == 0; },
       OpenResult::kOpened, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0)
      continue;  // only root can give a file away
    ASSERT_TRUE(c.plant());
    base::ProgramFile file;
    std::string error;
    EXPECT_EQ(file.Open(path_, &error), c.result);
    // The whole text is compared, so a file that opens must also leave `error` empty.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(file.IsOpen(), c.result == OpenResult::kOpened);
    file.Close();
    // remove() takes away a symbolic link itself, not what it points to; the check after the loop
    // relies on that.
    std::filesystem::remove(path_);
  }
  EXPECT_EQ(ReadFileToString(target), Script("target")) << "a link's target is left alone";
}

TEST_F(ProgramFilePosixTest, WhatWasReadIsWhatRunsWhateverHappensAtThePath) {
  ASSERT_TRUE(WriteStringToFile(path_, Script("checked")));
  // Starts with group write and read for others, so that Open() has something to take away: 0664
  // becomes 0700.
  ASSERT_EQ(chmod(path_.c_str(), 0664), 0);
  base::ProgramFile file;
  std::string error;
  ASSERT_EQ(file.Open(path_, &error), OpenResult::kOpened) << error;
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "only the owner may write or run it now";

  // Another program takes the path.
  ASSERT_EQ(rename(path_.c_str(), dir_.Append("moved").c_str()), 0);
  ASSERT_TRUE(WriteStringToFile(path_, Script("swapped")));
  ASSERT_EQ(chmod(path_.c_str(), 0700), 0);

  std::string read;
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); }, &error));
  EXPECT_EQ(read, Script("checked"));
  // path_ names the swapped script by now, but it is passed only as argv[0]; the program started
  // is the sealed copy.
  const base::LaunchResult result = file.RunAndWait({path_, "--x"}, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
  EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "checked\n");
}

}  // namespace
