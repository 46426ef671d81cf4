#include "base/process_launch.h"

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST_F(ProcessLaunchTest, MakeOwnerExecutableAddsOnlyTheOwnerBit) {
  std::string path = Script("package", "exit 7", /*executable=*/false);
  chmod(path.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(base::MakeOwnerExecutable(path, &error)) << error;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0740u);
  EXPECT_EQ(base::LaunchProcessAndWait({path}).exit_code, 7);

  EXPECT_FALSE(base::MakeOwnerExecutable(dir_ + "/missing", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
