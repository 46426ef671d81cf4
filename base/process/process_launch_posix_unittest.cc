#include "base/process/process_launch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process/process_launch_posix.h"
#include "common/scoped_fd_posix.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;
using Outcome = base::LaunchResult::Outcome;

class ProcessLaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/process_launch_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes a shell script; executable unless told otherwise.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), executable ? 0700 : 0600);
    return path;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(ProcessLaunchTest, ReportsHowTheProgramEnded) {
  struct Case {
    const char* body;
    Outcome outcome;
    int exit_code;
    int signal;
  } cases[] = {
      {"exit 0", Outcome::kExited, 0, 0},
      {"exit 3", Outcome::kExited, 3, 0},
      {"exit 50", Outcome::kExited, 50, 0},
      {"exit 255", Outcome::kExited, 255, 0},
      {"kill -TERM $$", Outcome::kKilled, 0, SIGTERM},
      {"kill -KILL $$", Outcome::kKilled, 0, SIGKILL},
  };
  for (const Case& c : cases) {
    base::LaunchResult result = base::LaunchProcessAndWait({Script("child.sh", c.body)});
    EXPECT_EQ(result.outcome, c.outcome) << c.body;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.body;
    EXPECT_EQ(result.signal, c.signal) << c.body;
  }
}

TEST_F(ProcessLaunchTest, EachArgumentArrivesAsItIsWithoutAShell) {
  std::string child = Script("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"");
  base::LaunchResult result = base::LaunchProcessAndWait(
      {child, "--do-not-launch-chrome", "--install-quiet", "two words", "$HOME;*", ""});
  ASSERT_EQ(result.outcome, Outcome::kExited);
  EXPECT_EQ(Read("args.sh.out"),
            "[--do-not-launch-chrome]\n[--install-quiet]\n[two words]\n[$HOME;*]\n[]\n");
}

TEST_F(ProcessLaunchTest, ProgramThatCannotStartIsReportedWithAReason) {
  std::string not_executable = Script("plain.sh", "exit 0", /*executable=*/false);
  for (const std::string& program : {dir_ + "/missing", not_executable, dir_}) {
    base::LaunchResult result = base::LaunchProcessAndWait({program});
    EXPECT_EQ(result.outcome, Outcome::kNotStarted) << program;
    EXPECT_FALSE(result.error.empty()) << program;
  }
  EXPECT_EQ(base::LaunchProcessAndWait({}).outcome, Outcome::kNotStarted);
}

TEST_F(ProcessLaunchTest, TimeLimitEndsTheWaitButNeverTheProgram) {
  // The program starts a child of its own, waits for it, and writes its marker after the limit.
  const std::string child =
      Script("slow.sh", "(sleep 1; echo grandchild > \"$0.late\") & wait; echo done > \"$0.done\"");
  std::vector<uint32_t> started_ids;
  const auto started = std::chrono::steady_clock::now();
  const base::LaunchResult result =
      base::LaunchProcessAndWait({child}, std::chrono::milliseconds(300),
                                 [&](uint32_t process_id) { started_ids.push_back(process_id); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(result.outcome, Outcome::kTimedOut);
  EXPECT_EQ(result.error, "still running after 300 ms");
  ASSERT_NE(result.process_id, 0u);
  EXPECT_EQ(started_ids, std::vector<uint32_t>{result.process_id});
  EXPECT_EQ(Read("slow.sh.done"), "");

  // It leads a group of its own and is still this process's child: it finishes its work.
  const pid_t pid = static_cast<pid_t>(result.process_id);
  EXPECT_EQ(getpgid(pid), pid);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read("slow.sh.late"), "grandchild\n");
  EXPECT_EQ(Read("slow.sh.done"), "done\n");

  // A program that ends in time comes out as without a limit.
  const base::LaunchResult quick =
      base::LaunchProcessAndWait({Script("quick.sh", "exit 4")}, std::chrono::seconds(30));
  EXPECT_EQ(quick.outcome, Outcome::kExited);
  EXPECT_EQ(quick.exit_code, 4);
  EXPECT_NE(quick.process_id, 0u);
}

TEST_F(ProcessLaunchTest, ScriptRunsThroughItsOpenDescriptor) {
  const std::string path = Script("by_fd.sh", "echo \"$@\" > \"$(dirname \"$1\")/by_fd.out\"");
  const base::ScopedFd opened(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(opened.valid());
  // Far from the number it gets in the child.
  const base::ScopedFd fd(fcntl(opened.get(), F_DUPFD_CLOEXEC, 40));
  ASSERT_TRUE(fd.valid());
  // Whatever is at the path now is not what runs.
  ASSERT_EQ(unlink(path.c_str()), 0);
  Script("by_fd.sh", "exit 9");
  const base::LaunchResult result = base::LaunchProgramAndWait(
      base::kInheritedProgramPath, {path, dir_ + "/x", "--two"}, fd.get(), std::nullopt);
  EXPECT_EQ(result.outcome, Outcome::kExited) << result.error;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Read("by_fd.out"), dir_ + "/x --two\n");
}

// The descriptors of the shell that runs a script, as `ls -l /proc/$$/fd` lists them into
// `listing`: number -> what it names.
std::map<int, std::string> DescriptorsIn(const std::string& listing) {
  std::map<int, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos)
      continue;  // the "total" line
    const size_t number = line.rfind(' ', arrow - 1);
    fds[std::stoi(line.substr(number + 1, arrow - number - 1))] = line.substr(arrow + 4);
  }
  return fds;
}

TEST_F(ProcessLaunchTest, ChildHoldsOnlyTheStandardStreamsAndTheDescriptorItIsGiven) {
  // What a library may leave open without close-on-exec: a connection and a file.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const base::ScopedFd socket_a(pair[0]), socket_b(pair[1]);
  const std::string plain_path = Script("plain.txt", "");
  const base::ScopedFd plain(open(plain_path.c_str(), O_RDONLY));
  ASSERT_TRUE(plain.valid());
  // The listing runs in a subshell: a redirection in the shell itself would make it keep a
  // copy of its standard output (dash: as 11), which is the shell's, not the caller's.
  const std::string child =
      Script("fds.sh", "(ls -l /proc/$$/fd > '" + dir_ + "/fds.out'); exit 0");
  const base::ScopedFd program(open(child.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(program.valid());

  const struct {
    const char* what;
    int inherited_fd;
  } cases[] = {{"nothing inherited", -1}, {"its program inherited", program.get()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string started = c.inherited_fd < 0 ? child : base::kInheritedProgramPath;
    const base::LaunchResult result =
        base::LaunchProgramAndWait(started, {child}, c.inherited_fd, std::nullopt);
    ASSERT_EQ(result.outcome, Outcome::kExited) << result.error;
    const std::string listing = Read("fds.out");
    std::map<int, std::string> fds = DescriptorsIn(listing);
    for (int standard : {0, 1, 2}) {
      EXPECT_EQ(fds.erase(standard), 1u) << listing;
    }
    if (c.inherited_fd >= 0) {
      EXPECT_EQ(fds.erase(base::kInheritedFd), 1u) << listing;
    }
    // Besides those, the shell holds the script it reads (dash moves it to 10, bash to 255):
    // the script itself, never the parent's socket or file.
    for (const auto& [fd, target] : fds) {
      EXPECT_EQ(target, child) << "descriptor " << fd << "\n" << listing;
    }
  }
}

}  // namespace
