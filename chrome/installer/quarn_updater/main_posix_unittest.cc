#include "chrome/installer/quarn_updater/main.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "HttpClient/HttpVersion.h"
#include "base/logging/log_escape.h"
#include "base/logging/logging.h"
#include "base/process/single_instance_lock_posix.h"
#include "common/utf_string_conversions.h"
#include "testing/closed_loopback_port.h"
#include "testing/planted_file_posix.h"
#include "testing/process_runner.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_lock_name.h"

namespace {

using quarn::test::Planted;
using quarn::test::ProcessOptions;
using quarn::test::ProcessResult;
using quarn::test::ReadFileToString;
using quarn::test::RunProcess;
using quarn::test::ScopedTempDir;
using quarn::test::WriteStringToFile;

// The same name as kLogFileName, in narrow characters because the paths built here are byte
// strings.
constexpr char kLogName[] = "quarn_browser_updater.log";

// Splits at line feeds and drops them. A final line feed adds no empty line, so "a\n" gives one
// line, while "a\n\nb" gives three with an empty one in the middle. Empty text gives no lines at
// all, which lets the tests count lines directly.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text after the last line feed still counts as a line; `start` then becomes size + 1, which
    // ends the loop.
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs the real executable with its own runtime directory and home (neither of which moves its
// single-instance lock), user-data directory and working directory. The executable's lock is
// the user's: tests that run it take turns.
class UpdaterRunTest : public testing::Test {
 protected:
  // The fatal checks stop a test before it starts the updater without its turn, its directories or
  // a usable proxy port. The three subdirectories are made here because the fixture's members only
  // compute their paths.
  void SetUp() override {
    ASSERT_TRUE(turn_.ok());
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_NE(closed_port_.port(), 0);
    for (const std::string* sub : {&runtime_dir_, &user_dir_, &cwd_})
      ASSERT_EQ(mkdir(sub->c_str(), 0700), 0) << *sub;
  }

  // `args` holds the switches only; the executable's path goes in front as argv[0]. The result
  // also carries the process id, which Messages needs to check the log.
  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.argv = {QUARN_UPDATER_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment["XDG_RUNTIME_DIR"] = runtime_dir_;
    options.environment["HOME"] = runtime_dir_;
    options.environment["TMPDIR"] = runtime_dir_;
    options.working_directory = cwd_;
    // The executable asks the endpoint built into it. Its TLS proxy is a loopback port that
    // nobody listens on, so the query fails at once (code 0) and nothing leaves the machine.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port_.port());
    // Set in both spellings, so that a proxy from the tester's own environment cannot be picked up
    // through the other one.
    options.environment["https_proxy"] = proxy;
    options.environment["HTTPS_PROXY"] = proxy;
    // A no_proxy entry matching the endpoint's host would send the query past the closed port, so
    // both spellings are given no value.
    options.environment["no_proxy"] = std::nullopt;
    options.environment["NO_PROXY"] = std::nullopt;
    ProcessResult result = RunProcess(options);
    // Non-fatal checks, since gtest's ASSERT macros work only in functions that return void. A
    // hanging updater fails here, whatever the test itself looks at.
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    return result;
  }

  // The three required switches with fixed values. Tests rely on them: "abc" and "1.2.3" reappear
  // in the start lines, and the key also names the policy file "abc.txt".
  std::vector<std::string> Switches(const std::string& user_dir) {
    return {"--appKey=abc", "--versionCode=1.2.3", "--userDir=" + user_dir};
  }

  // The lines that a run writes, checked for the exact prefix of the process `pid`; returns
  // the messages of the INFO lines of main.cc (the update query's lines are tested with
  // it). (The message is cut off before matching: std::regex recurses per character and
  // would overflow the stack on the long lines of some tests.)
  static constexpr char kPriorityLinePrefix[] = "The updater runs at a lower priority:";

  // For process 12, the line "[12:12:0305/101530.123:INFO:main.cc(9)] appKey:abc" yields
  // "appKey:abc". The groups are process, thread, month, day, hour, minute, second, severity and
  // file name. A normal run thus yields three messages: key, version and user-data directory.
  std::vector<std::string> Messages(const std::string& log, int pid) {
    std::vector<std::string> messages;
    const std::regex prefix(R"(\[(\d+):(\d+):(\d{2})(\d{2})/(\d{2})(\d{2})(\d{2})\.\d{3}:)"
                            R"(([A-Z]+):([a-z_]+\.cc)\(\d+\)\] )");
    for (const std::string& text : SplitLines(log)) {
      // The first ")] " closes the prefix, so the same characters later in a message do no harm.
      // The 3 added below is its length.
      const size_t end = text.find(")] ");
      std::smatch match;
      // A named string, because `match` keeps iterators into it. Without a prefix end it is empty
      // and fails the match, so the loop moves on before `end` is used as an offset.
      const std::string head = text.substr(0, end == std::string::npos ? 0 : end + 3);
      if (!std::regex_match(head, match, prefix)) {
        ADD_FAILURE() << "bad line: " << text.substr(0, 200);
        continue;
      }
      EXPECT_EQ(match[1], std::to_string(pid));
      // On Linux the main thread's id equals the process id, so a line from another thread would
      // show a different number here.
      EXPECT_EQ(match[2], std::to_string(pid)) << "the main thread logs";
      EXPECT_LE(std::stoi(match[3]), 12);
      EXPECT_LE(std::stoi(match[4]), 31);
      EXPECT_LE(std::stoi(match[5]), 23);
      // The priority line's numbers depend on the test's own priority; a test of its own
      // checks what the run sets.
      const std::string message = text.substr(end + 3);
      // rfind with position 0 looks at the start of the message only. The query's ERROR line and
      // main.cc's warnings are still checked for form above, but are not returned.
      if (match[8] == "INFO" && match[9] == "main.cc" &&
          message.rfind(kPriorityLinePrefix, 0) != 0) {
        messages.push_back(message);
      }
    }
    return messages;
  }

  bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  // Declared first, so the turn is taken before anything else is set up and given up after the
  // temporary directory is gone.
  const quarn::test::ScopedShippedUpdaterTurn turn_;
  ScopedTempDir dir_;
  quarn::test::ClosedLoopbackPort closed_port_;
  // These three initializers call dir_.Append, so they have to stay declared after `dir_`.
  std::string runtime_dir_ = dir_.Append("run");
  std::string user_dir_ = dir_.Append("user");
  std::string cwd_ = dir_.Append("cwd");
};

TEST_F(UpdaterRunTest, RunWithoutUpdateLogsItsStartLines) {
  const ProcessResult result = Run(Switches(user_dir_));
  EXPECT_EQ(result.exit_code, kExitNoUpdate);
  // The query found no service behind the closed proxy: that is an ERROR line, the only line
  // that standard error gets.
  const std::vector<std::string> errors = SplitLines(result.standard_error);
  // Fatal, because the checks below index the first line.
  ASSERT_EQ(errors.size(), 1u) << result.standard_error;
  EXPECT_NE(errors[0].find(":ERROR:update_query.cc("), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("] The update service gave no answer, no update is looked for | "),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(Messages(ReadFileToString(user_dir_ + "/" + kLogName), result.pid),
            (std::vector<std::string>{"appKey:abc", "current version:1.2.3",
                                      "user data dir:" + user_dir_}));
  // The fallback log would appear here if the one in the user-data directory could not be opened.
  EXPECT_FALSE(Exists(cwd_ + "/debug.log"));
}

// Switches are checked in the order appKey, versionCode, userDir and the first one missing is
// named, so the empty command line reports appKey. What follows "--" is no longer read as a
// switch.
TEST_F(UpdaterRunTest, MissingSwitchEndsWith105WithoutLogAndOneLineOnStandardError) {
  const std::string user = "--userDir=" + user_dir_;
  const struct {
    std::vector<std::string> args;
    std::string problem;
    const char* why;
  } cases[] = {
      {{"--versionCode=1", user}, "the switch --appKey is missing", "no appKey"},
      {{"--appKey=a", user}, "the switch --versionCode is missing", "no versionCode"},
      {{"--appKey=a", "--versionCode=1"}, "the switch --userDir is missing", "no userDir"},
      {{"--appKey=a", "--versionCode=1", "--", user},
       "the switch --userDir is missing",
       "userDir after --"},
      {{"--appKey=a", "--versionCode=1", "--user-dir=" + user_dir_},
       "the switch --userDir is missing",
       "misspelt switch"},
      // The run's files would go to the working directory and the file-system root.
      {{"--appKey=a", "--versionCode=1", "--userDir="},
       "the switch --userDir is empty",
       "empty userDir"},
      {{}, "the switch --appKey is missing", "nothing at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, kExitBadArguments);
    // Both places are checked: the user-data directory, and the working directory where a log
    // opened without a usable directory would land.
    EXPECT_FALSE(Exists(user_dir_ + "/" + kLogName));
    EXPECT_FALSE(Exists(cwd_ + "/debug.log"));
    EXPECT_EQ(result.standard_error,
              "quarn_updater: " + c.problem + " (exit code 105); --help shows the usage.\n");
    EXPECT_EQ(result.standard_output, "");
  }
}

// "-HELP" has a single dash and capitals, and still wins over a complete set of switches. These
// answers come before the lock and the log, so no log file may appear.
TEST_F(UpdaterRunTest, HelpAndVersionAnswerOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;
  } cases[] = {
      {{"--help"},
       kExitBadArguments,
       "Usage: quarn_updater --appKey=KEY --versionCode=VERSION --userDir=DIR [--v=N]"},
      // Whatever else is given: a person asked.
      {{"--appKey=a", "--versionCode=1", "--userDir=" + user_dir_, "-HELP"},
       kExitBadArguments,
       "Usage: quarn_updater --appKey=KEY --versionCode=VERSION --userDir=DIR [--v=N]"},
      {{"--version"}, 0, "quarn_updater " HTTPCLIENT_VERSION_STRING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // at() throws on empty output, where operator[] would be undefined behaviour.
    EXPECT_EQ(SplitLines(result.standard_output).at(0), c.first_line);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_FALSE(Exists(user_dir_ + "/" + kLogName));
  }
  EXPECT_NE(Run({"--help"}).standard_output.find("105 a switch is missing or invalid"),
            std::string::npos);
}

// The refusal checks run in the order drive, "..", then separators and control characters, so
// "../escaped" is reported for its ".." although it also holds a slash. The escape literal is
// split because 'a' is a hexadecimal digit and would otherwise join "\x1B".
TEST_F(UpdaterRunTest, AppKeyThatCouldLeaveTheUserDirectoryEndsWith105) {
  const struct {
    std::string app_key;
    std::string why;
  } cases[] = {
      {"../escaped", "it holds \"..\""},
      {"sub/escaped", "it holds a path separator"},
      {"sub\\escaped", "it holds a path separator"},
      {"C:escaped", "it starts with a drive"},
      {"esc\x1B"
       "aped",
       "it holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_key);
    const ProcessResult result =
        Run({"--appKey=" + c.app_key, "--versionCode=1", "--userDir=" + user_dir_});
    EXPECT_EQ(result.exit_code, kExitBadArguments);
    const std::string log_path = user_dir_ + "/" + kLogName;
    const std::string log = ReadFileToString(log_path);
    const std::vector<std::string> lines = SplitLines(log);
    // The key is checked right after the log opens, before the priority, the query and the start
    // lines, so the refusal has to stand alone in it.
    ASSERT_EQ(lines.size(), 1u) << log;
    const std::string message = "The switch --appKey is refused, " + c.why +
                                ": it could name a file outside the user data directory (exit "
                                "code 105). appKey:" +
                                base::EscapeForLog(c.app_key);
    EXPECT_NE(lines[0].find(":ERROR:main.cc("), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].find(")] ") + 3), message);
    EXPECT_EQ(result.standard_error, log) << "its one line on standard error";
    // Nothing else of the run's was written, inside the directory or beside it.
    ASSERT_EQ(unlink(log_path.c_str()), 0);
    // rmdir succeeds only on an empty directory, so it proves that no other file was left; the log
    // has to be removed first. The directory is then made again for the next case.
    EXPECT_EQ(rmdir(user_dir_.c_str()), 0) << "the user directory holds nothing else";
    ASSERT_EQ(mkdir(user_dir_.c_str(), 0700), 0);
    // `dir_` is the parent of the user-data directory, so "../escaped" with ".txt" or ".exe" added
    // would land here.
    EXPECT_FALSE(Exists(dir_.Append("escaped.txt")));
    EXPECT_FALSE(Exists(dir_.Append("escaped.exe")));
  }
}

// A line feed in any switch would start a line of its own that a reader takes for the
// updater's; every switch reaches the log escaped instead.
TEST_F(UpdaterRunTest, NoSwitchForgesALogLine) {
  // No "/": it also names a directory.
  const std::string forged = "x\n[1:1:0101-000000.000:ERROR:main.cc(1)] forged";
  const std::string odd_dir = dir_.Append(forged);
  // The directory has to exist, or the log would fall back to the working directory and the check
  // would read the wrong place.
  ASSERT_EQ(mkdir(odd_dir.c_str(), 0700), 0);
  const struct {
    std::vector<std::string> args;
    std::string log_dir;
    const char* why;
  } cases[] = {
      {{"--appKey=" + forged, "--versionCode=1", "--userDir=" + user_dir_}, user_dir_, "appKey"},
      {{"--appKey=a", "--versionCode=" + forged, "--userDir=" + user_dir_},
       user_dir_,
       "versionCode"},
      {{"--appKey=a", "--versionCode=1", "--userDir=" + odd_dir}, odd_dir, "userDir"},
  };
  // The exit code is left open because the cases end differently: a line feed in appKey is a
  // control character, so that run is refused, and its ERROR line carries the escaped key to both
  // the log and standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult result = Run(c.args);
    const std::string log_path = c.log_dir + "/" + kLogName;
    const std::string log = ReadFileToString(log_path);
    // Requires the escaped text to be present, so that the search for forged lines cannot pass on
    // an empty log.
    EXPECT_NE(log.find(base::EscapeForLog(forged)), std::string::npos) << log;
    for (const std::string& text : {log, result.standard_error}) {
      for (const std::string& line : SplitLines(text))
        EXPECT_NE(line.rfind("[1:1:", 0), 0u) << line;
    }
    ASSERT_EQ(unlink(log_path.c_str()), 0);
  }
}

// Covers the three prefixes "--", "/" and "-". A switch without "=" counts as present with an
// empty value, which is accepted for the key and the version but not for userDir.
TEST_F(UpdaterRunTest, EmptyValuesPassAndNamesIgnoreCase) {
  const ProcessResult result = Run({"--APPKEY=", "/versioncode", "-UserDir=" + user_dir_});
  EXPECT_EQ(result.exit_code, kExitNoUpdate);
  EXPECT_EQ(
      Messages(ReadFileToString(user_dir_ + "/" + kLogName), result.pid),
      (std::vector<std::string>{"appKey:", "current version:", "user data dir:" + user_dir_}));
}

// The lock is found by the user alone: one held here holds the run, whose runtime directory,
// home and temporary directory all differ from this process's.
TEST_F(UpdaterRunTest, AnotherInstanceHoldingTheLockGives104) {
  const std::string lock_path = base::SingleInstanceLockFilePath(kSingleInstanceName);
  // O_CREAT without O_EXCL accepts a lock file left by an earlier run. O_CLOEXEC keeps the
  // descriptor out of the started updater, and LOCK_NB below makes a lock already held fail the
  // test instead of blocking it.
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult result = Run(Switches(user_dir_));
  EXPECT_EQ(result.exit_code, kExitAlreadyRunning);
  EXPECT_FALSE(Exists(user_dir_ + "/" + kLogName)) << "nothing logged";
  EXPECT_EQ(result.standard_error,
            "quarn_updater: another updater of this user runs (exit code 104).\n");

  // Closing the only descriptor releases the flock. The second run shows that the lock is what
  // counts, not the presence of the file.
  close(fd);  // the other instance ends; its file stays behind
  ASSERT_TRUE(Exists(lock_path));
  result = Run(Switches(user_dir_));
  EXPECT_EQ(result.exit_code, kExitNoUpdate);
}

// Counts only main.cc's INFO start lines, so 0 does not mean an empty log: with "--v=-2" the
// query's ERROR line is still written.
TEST_F(UpdaterRunTest, VerboseSwitchSetsTheLowestSeverity) {
  const struct {
    std::string v;
    size_t lines;
    const char* why;
  } cases[] = {
      {"--v=-2", 0, "only ERROR and FATAL are written"},
      {"--v=-1", 0, "WARNING and above"},
      {"--v=x", 3, "not an integer: unchanged"},
      {"--v=1", 3, "verbose level 1 keeps INFO"},
      {"--vmodule=main=-3", 3, "vmodule alone does not change the severity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = Switches(user_dir_);
    args.push_back(c.v);
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exit_code, kExitNoUpdate);
    const std::string log_path = user_dir_ + "/" + kLogName;
    EXPECT_EQ(Messages(ReadFileToString(log_path), result.pid).size(), c.lines);
    // Lines left from this case would carry another process id and fail the next call of Messages.
    unlink(log_path.c_str());
  }
}

// The run goes on without its directory, and the start lines still name the directory that was
// asked for, not the one the log went to.
TEST_F(UpdaterRunTest, UnusableUserDirLogsToDebugLogInWorkingDirectory) {
  const std::string plain_file = dir_.Append("plain");
  ASSERT_TRUE(WriteStringToFile(plain_file, ""));
  const struct {
    std::string user_dir;
    const char* why;
  } cases[] = {
      {dir_.Append("does/not/exist"), "missing directory"},
      {plain_file, "a file, not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult result = Run(Switches(c.user_dir));
    EXPECT_EQ(result.exit_code, kExitNoUpdate);
    EXPECT_EQ(Messages(ReadFileToString(cwd_ + "/debug.log"), result.pid),
              (std::vector<std::string>{"appKey:abc", "current version:1.2.3",
                                        "user data dir:" + c.user_dir}));
    unlink((cwd_ + "/debug.log").c_str());
  }
}

TEST_F(UpdaterRunTest, BadAndLongArguments) {
  // Long, yet below Linux's limit of 128 KiB for one argument, so the process can still be
  // started.
  const std::string long_key(100000, 'k');
  const struct {
    std::string app_key;
    std::string logged;
    const char* why;
  } cases[] = {
      {"a\xFF\xC0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz",
       "malformed UTF-8 becomes U+FFFD"},
      {"\xE2\x82", "\xEF\xBF\xBD", "truncated sequence"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "valid UTF-8 is kept"},
      // Logged like network text: cut, with its length.
      {long_key, base::EscapeForLog(long_key), "100000 characters"},
  };
  // The key goes from bytes to UTF-16 and back before it is logged. Three stray bytes become three
  // replacement characters (EF BF BD each), while the truncated two-byte sequence becomes one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult result =
        Run({"--appKey=" + c.app_key, "--versionCode=1", "--userDir=" + user_dir_});
    EXPECT_EQ(result.exit_code, kExitNoUpdate);
    const std::string log_path = user_dir_ + "/" + kLogName;
    const std::vector<std::string> messages = Messages(ReadFileToString(log_path), result.pid);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "appKey:" + c.logged);
    unlink(log_path.c_str());
  }
}

// One and two trailing slashes have to lead to the same log file.
TEST_F(UpdaterRunTest, LogKeepsEarlierRunsAndJoinsWithOneSeparator) {
  const ProcessResult first = Run(Switches(user_dir_ + "/"));
  EXPECT_EQ(first.exit_code, kExitNoUpdate);
  const std::string log_path = user_dir_ + "/" + kLogName;
  const std::string first_log = ReadFileToString(log_path);
  ASSERT_EQ(Messages(first_log, first.pid).size(), 3u);

  const ProcessResult second = Run(Switches(user_dir_ + "//"));
  EXPECT_EQ(second.exit_code, kExitNoUpdate);
  const std::string both = ReadFileToString(log_path);
  // Fatal, because the next line cuts at this length. Only the remainder goes to Messages, as the
  // earlier lines carry the first run's process id.
  ASSERT_EQ(both.substr(0, first_log.size()), first_log) << "earlier lines are kept";
  EXPECT_EQ(Messages(both.substr(first_log.size()), second.pid).size(), 3u);
}

TEST_F(UpdaterRunTest, PlantedFilesNeitherHoldNorRedirectTheRun) {
  // Each kind of thing is planted in place of all three of the run's own files.
  const std::string lock = base::SingleInstanceLockFilePath(kSingleInstanceName);
  const std::string log = user_dir_ + "/" + kLogName;
  const std::string policy = user_dir_ + "/abc.txt";
  const std::string target = dir_.Append("target");
  // All three kinds are planted with the same target file, whose unchanged text shows that nothing
  // was written through a link.
  for (const Planted kind : {Planted::kSymbolicLink, Planted::kFifo, Planted::kFileOfAnotherUser}) {
    SCOPED_TRACE(Describe(kind));
    if (!CanPlant(kind))
      continue;
    ASSERT_TRUE(WriteStringToFile(target, "target"));
    // The result is ignored, since there may be no lock file yet.
    unlink(lock.c_str());  // an earlier run's lock file stays behind
    for (const std::string* at : {&lock, &log, &policy})
      ASSERT_TRUE(Plant(kind, *at, target)) << *at;

    // Opening a FIFO for writing can block until a reader comes; the time limit checked in Run
    // would catch an updater stuck there.
    const ProcessResult result = Run(Switches(user_dir_));
    EXPECT_EQ(result.exit_code, kExitNoUpdate);
    EXPECT_EQ(ReadFileToString(target), "target");
    // The log went to the working directory's fallback, with word of the missing lock.
    const std::string fallback = ReadFileToString(cwd_ + "/debug.log");
    EXPECT_NE(fallback.find("] The single-instance lock is not available, the run goes on "
                            "without it.\n"),
              std::string::npos)
        << fallback;
    EXPECT_NE(fallback.find("] It may be an error, or there is no file save policyId"),
              std::string::npos)
        << fallback;
    // Each removal has to succeed, which shows that the run did not delete what was planted.
    // unlink removes a symbolic link itself and not its target, so the target is listed
    // separately.
    for (const std::string* at : {&lock, &log, &policy, &target})
      ASSERT_EQ(unlink(at->c_str()), 0) << *at;
    ASSERT_EQ(unlink((cwd_ + "/debug.log").c_str()), 0);
  }
}

}  // namespace
