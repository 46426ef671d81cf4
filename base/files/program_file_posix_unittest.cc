#include "base/files/program_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/scoped_fd_posix.h"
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
    return "#!/bin/sh\necho " + marker + " > '" + dir_.Append("ran") + "'\n";
  }

  // Opens path_ and reads it whole; what was read, or "(failed)" with the reason.
  std::string OpenAndRead(base::ProgramFile& file) {
    std::string error;
    if (file.Open(path_, &error) != OpenResult::kOpened)
      return "(not opened) " + error;
    std::string read;
    if (!file.ReadAll(
            [&](const uint8_t* bytes, size_t count) { read.append(bytes, bytes + count); },
            &error)) {
      return "(failed) " + error;
    }
    return read;
  }

  quarn::test::ScopedTempDir dir_;
  const std::string path_ = dir_.Append("package.exe");
};

TEST_F(ProgramFilePosixTest, OnlyARegularFileOfThisUserThatOthersCannotWriteOpens) {
  const std::string target = dir_.Append("target");
  ASSERT_TRUE(WriteStringToFile(target, Script("target")));
  const struct {
    const char* what;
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
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(file.IsOpen(), c.result == OpenResult::kOpened);
    file.Close();
    std::filesystem::remove(path_);
  }
  EXPECT_EQ(ReadFileToString(target), Script("target")) << "a link's target is left alone";
}

TEST_F(ProgramFilePosixTest, WhatWasReadIsWhatRunsWhateverHappensAtThePath) {
  ASSERT_TRUE(WriteStringToFile(path_, Script("checked")));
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
  const base::LaunchResult result = file.RunAndWait({path_, "--x"}, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
  EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "checked\n");
}

TEST_F(ProgramFilePosixTest, WriterThatOpenedTheFileEarlierCannotChangeWhatRuns) {
  // Larger than one read, so that the copy takes several pieces.
  const std::string checked = Script("checked") + "# " + std::string(300000, 'p') + "\n";
  const struct {
    const char* what;
    std::function<bool(int writer)> change;
    const char* would_leave;  // in "ran", had the changed file run
  } cases[] = {
      {"overwritten",
       [&](int writer) {
         const std::string swapped = Script("swapped");
         return pwrite(writer, swapped.data(), swapped.size(), 0) ==
                static_cast<ssize_t>(swapped.size());
       },
       "swapped\n"},
      {"extended",
       [&](int writer) {
         const std::string more = Script("extended");
         return pwrite(writer, more.data(), more.size(), checked.size()) ==
                static_cast<ssize_t>(more.size());
       },
       "extended\n"},
      {"truncated", [](int writer) { return ftruncate(writer, 0) == 0; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.Append("ran"));
    ASSERT_TRUE(WriteStringToFile(path_, checked));
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    // Held from before the check, as by a process that wrote the download.
    const base::ScopedFd writer(open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());

    base::ProgramFile file;
    ASSERT_EQ(OpenAndRead(file), checked);
    ASSERT_TRUE(c.change(writer.get()));
    ASSERT_NE(ReadFileToString(path_), checked) << "the file itself did change";
    const base::LaunchResult result = file.RunAndWait({path_}, std::chrono::seconds(30));
    EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "checked\n") << "not " << c.would_leave;
  }
}

// The descriptor of this process that names the memory copy; -1 when there is none.
int MemoryCopyFd() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("/memfd:", 0) == 0)
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST_F(ProgramFilePosixTest, CopyIsSealedBeforeItsBytesAreHandedOn) {
  ASSERT_TRUE(WriteStringToFile(path_, Script("checked")));
  base::ProgramFile file;
  std::string error;
  ASSERT_EQ(file.Open(path_, &error), OpenResult::kOpened) << error;
  // A process of this user can open the copy through /proc/<pid>/fd while it is read: the
  // permissions keep it out, and for root, who passes them, the seals refuse every change.
  bool tried = false;
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t*, size_t) {
        if (tried)
          return;
        tried = true;
        const int copy = MemoryCopyFd();
        ASSERT_GE(copy, 0);
        const std::string self = "/proc/self/fd/" + std::to_string(copy);
        const base::ScopedFd reopened(open(self.c_str(), O_RDWR | O_CLOEXEC));
        if (!reopened.valid()) {
          EXPECT_EQ(errno, EACCES);
          return;
        }
        EXPECT_EQ(pwrite(reopened.get(), "#!/bin/false\n", 13, 0), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_NE(ftruncate(reopened.get(), 0), 0);
        EXPECT_NE(ftruncate(reopened.get(), 1 << 20), 0);
      },
      &error))
      << error;
  EXPECT_TRUE(tried);
  const base::LaunchResult result = file.RunAndWait({path_}, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
  EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "checked\n");
}

TEST_F(ProgramFilePosixTest, OnlyAFileReadToItsEndStarts) {
  ASSERT_TRUE(WriteStringToFile(path_, Script("checked")));
  base::ProgramFile file;
  std::string error;
  ASSERT_EQ(file.Open(path_, &error), OpenResult::kOpened) << error;
  base::LaunchResult result = file.RunAndWait({path_}, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kNotStarted);
  EXPECT_EQ(result.error, "the file was not read before its start");

  ASSERT_EQ(OpenAndRead(file), Script("checked"));
  // A second read hands on the same copy, whatever the file now holds.
  ASSERT_TRUE(WriteStringToFile(path_, Script("swapped")));
  std::string again;
  ASSERT_TRUE(file.ReadAll(
      [&](const uint8_t* bytes, size_t count) { again.append(bytes, bytes + count); }, &error));
  EXPECT_EQ(again, Script("checked"));
  result = file.RunAndWait({path_}, std::chrono::seconds(30));
  EXPECT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
  EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "checked\n");

  // Opening again, even the same file, asks for a read again.
  ASSERT_EQ(file.Open(path_, &error), OpenResult::kOpened) << error;
  EXPECT_EQ(file.RunAndWait({path_}, std::chrono::seconds(30)).outcome,
            base::LaunchResult::Outcome::kNotStarted);
}

TEST_F(ProgramFilePosixTest, ProgramHoldsItsReadOnlyCopyAndNothingOfTheCaller) {
  ASSERT_TRUE(WriteStringToFile(
      path_, "#!/bin/sh\n(ls -l /proc/$$/fd > '" + dir_.Append("fds") + "'); exit 0\n"));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // not close-on-exec
  const base::ScopedFd socket_a(pair[0]), socket_b(pair[1]);
  base::ProgramFile file;
  ASSERT_EQ(OpenAndRead(file).substr(0, 9), "#!/bin/sh");
  const base::LaunchResult result = file.RunAndWait({path_}, std::chrono::seconds(30));
  ASSERT_EQ(result.outcome, base::LaunchResult::Outcome::kExited) << result.error;
  const std::string listing = ReadFileToString(dir_.Append("fds"));
  // 0-2, the copy as 3 (read-only: "lr-x"), and the shell's own descriptor of the script it
  // reads, which it opened through /proc/self/fd/3 and so is the copy too.
  size_t descriptors = 0, copies = 0;
  for (size_t at = listing.find(" -> "); at != std::string::npos;
       at = listing.find(" -> ", at + 1)) {
    ++descriptors;
    if (listing.compare(at + 4, 22, "/memfd:program (delete") == 0)
      ++copies;
  }
  EXPECT_EQ(descriptors, 3 + copies) << listing;
  EXPECT_GE(copies, 1u) << listing;
  const size_t line_start = listing.rfind('\n', listing.find(" 3 -> ")) + 1;
  EXPECT_EQ(listing.compare(line_start, 4, "lr-x"), 0) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(path_), std::string::npos) << "the file on disk is not held" << listing;
  EXPECT_NE(listing.find(" 3 -> /memfd:program (deleted)"), std::string::npos) << listing;
}

TEST_F(ProgramFilePosixTest, ProgramLeftRunningAtItsLimitOutlivesTheHeldCopy) {
  // After the caller has let go of everything it held, the program still reads its own
  // program through the descriptor it was given.
  ASSERT_TRUE(WriteStringToFile(
      path_, "#!/bin/sh\nsleep 1\nhead -n 1 /proc/$$/fd/3 > '" + dir_.Append("ran") + "'\n"));
  base::ProgramFile file;
  ASSERT_EQ(OpenAndRead(file).substr(0, 9), "#!/bin/sh");
  const base::LaunchResult result = file.RunAndWait({path_}, std::chrono::milliseconds(200));
  ASSERT_EQ(result.outcome, base::LaunchResult::Outcome::kTimedOut) << result.error;
  file.Close();
  ASSERT_EQ(unlink(path_.c_str()), 0);

  const pid_t pid = static_cast<pid_t>(result.process_id);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileToString(dir_.Append("ran")), "#!/bin/sh\n");
}

}  // namespace
