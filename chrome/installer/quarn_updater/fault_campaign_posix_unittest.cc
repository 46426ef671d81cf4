// The fault campaign: the updater's run (the loopback build) and the library's download and
// block upload, each with one call failed or cut off by SIGKILL, every call of every kind in
// turn (testing/fault_shim/fault_shim_posix.c injects them). After each such run one checker
// looks at what it left, and a run without faults must then end as a clean one does. The walks
// share a time budget (QUARN_FAULT_BUDGET_SECONDS, 75 s by default); a walk the budget cuts
// short says how far it got, and its figures go to standard output.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/implement/UpdaterAccess.h"
#include "chrome/installer/quarn_updater/installer_record.h"
#include "chrome/installer/quarn_updater/main.h"
#include "gtest/gtest.h"
#include "testing/download_test_support.h"
#include "testing/md5_hex.h"
#include "testing/mock_storage_service.h"
#include "testing/process_runner.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"
#include "testing/updater_end_to_end_fixture.h"

// The shim cannot be preloaded beside a sanitizer's runtime, which must come first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_FAULT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUARN_FAULT_SANITIZED 1
#endif
#endif

namespace {

using quarn::test::FakeUpdateService;
using quarn::test::Md5Hex;
using quarn::test::MockStorageService;
using quarn::test::ProcessOptions;
using quarn::test::ProcessResult;
using quarn::test::ReadFileToString;
using quarn::test::RecordedRequest;
using quarn::test::RecordingHttpServer;
using quarn::test::ScopedTempDir;
using quarn::test::ScriptedReply;
using quarn::test::ValidatedRangeReply;
using quarn::test::WriteStringToFile;
using Clock = std::chrono::steady_clock;

constexpr const char* kKinds[] = {"open", "write", "fsync", "rename",
                                  "read", "close", "recv",  "send"};
constexpr const char* kErrnos[] = {"ENOSPC", "EIO", "EACCES"};
constexpr char kEtag[] = "\"fault-campaign\"";
constexpr char kUploadToken[] = "fault-token:c2VjcmV0";

// The child half of the library's campaign (see FaultCampaignChild.Transfer).
constexpr char kChildEnv[] = "QUARN_FAULT_CHILD";
constexpr char kChildUrlEnv[] = "QUARN_FAULT_CHILD_URL";
constexpr char kChildPathEnv[] = "QUARN_FAULT_CHILD_PATH";
constexpr char kChildMd5Env[] = "QUARN_FAULT_CHILD_MD5";

const char* SanitizedSkipReason() {
#if defined(QUARN_FAULT_SANITIZED)
  return "the fault shim is preloaded with LD_PRELOAD, which a sanitizer's runtime does not "
         "allow beside it; the campaign runs in builds without sanitizers";
#else
  return nullptr;
#endif
}

// What the shim is told for one run; an empty call counts only.
struct Injection {
  std::string call;
  long nth = 0;
  std::string error = "EIO";
  bool kill = false;

  std::string Text() const {
    return (kill ? "SIGKILL before " : std::string(error) + " from ") + call + " #" +
           std::to_string(nth);
  }
};

// The shim's variables for `injection`; the counts are appended to `counts_path`. With
// `armed_by_call` the program itself marks what is counted (quarn_fault_arm).
void AddShim(const Injection& injection,
             const std::string& counts_path,
             bool armed_by_call,
             ProcessOptions* options) {
  auto& env = options->environment;
  env["LD_PRELOAD"] = QUARN_FAULT_SHIM;
  env["QUARN_FAULT_COUNTS"] = counts_path;
  env["QUARN_FAULT_CALL"] = injection.call;
  env["QUARN_FAULT_NTH"] = std::to_string(injection.nth);
  env["QUARN_FAULT_ERRNO"] = injection.error;
  env["QUARN_FAULT_KILL"] = injection.kill ? "1" : "0";
  env["QUARN_FAULT_ARM"] = armed_by_call ? "call" : "start";
}

// The last line the shim appended to `path`: "open=3 write=9 ... fired=1" as a map.
std::map<std::string, long> ReadCounts(const std::string& path) {
  std::string text = ReadFileToString(path);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const std::string line = text.substr(text.rfind('\n') + 1);
  std::map<std::string, long> counts;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos)
      end = line.size();
    const std::string pair = line.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos)
      counts[pair.substr(0, equals)] = std::strtol(pair.c_str() + equals + 1, nullptr, 10);
    start = end + 1;
  }
  return counts;
}

// How a run ended, for the figures: its exit code, or the signal's name.
std::string Ending(const ProcessResult& run) {
  if (!run.started)
    return "not started";
  if (run.timed_out)
    return "timed out";
  if (run.signal != 0)
    return run.signal == SIGKILL ? "SIGKILL" : "signal " + std::to_string(run.signal);
  return std::to_string(run.exit_code);
}

// The order in which a walk visits calls 1..count: both ends, then the middles of ever
// smaller gaps, so that a walk cut short by the budget has still sampled the whole run.
std::vector<long> SpreadOrder(long count) {
  std::vector<long> order;
  if (count <= 0)
    return order;
  order.push_back(1);
  if (count > 1)
    order.push_back(count);
  std::deque<std::pair<long, long>> gaps = {{1, count}};
  while (!gaps.empty()) {
    const auto [low, high] = gaps.front();
    gaps.pop_front();
    if (high - low < 2)
      continue;
    const long middle = low + (high - low) / 2;
    order.push_back(middle);
    gaps.emplace_back(low, middle);
    gaps.emplace_back(middle, high);
  }
  return order;
}

// The walks' time: QUARN_FAULT_BUDGET_SECONDS (75 by default) in all, of which the updater's
// campaign takes two thirds and the library's one third. Each walk gets an equal share of
// what the walks before it left.
class WalkBudget {
 public:
  WalkBudget(double share, int walks) : walks_left_(walks) {
    double seconds = 75;
    if (const char* text = std::getenv("QUARN_FAULT_BUDGET_SECONDS")) {
      char* end = nullptr;
      const double value = std::strtod(text, &end);
      if (end != text && *end == '\0' && value > 0)
        seconds = value;
    }
    end_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds * share));
  }

  Clock::time_point NextWalkEnds() {
    const Clock::time_point now = Clock::now();
    const Clock::duration left = end_ > now ? end_ - now : Clock::duration::zero();
    return now + left / std::max(walks_left_--, 1);
  }

 private:
  Clock::time_point end_;
  int walks_left_;
};

// Walks N over the calls of every kind that `counts` saw, first failing the Nth call (the
// error rotating through kErrnos), then killing the run right before it. `step` runs one
// injected run with its checks and recovery and returns how the injected run ended. Prints
// one line of figures per walk.
void WalkEveryCall(const std::string& subject,
                   const std::map<std::string, long>& counts,
                   double budget_share,
                   const std::function<std::string(const Injection&)>& step) {
  WalkBudget budget(budget_share, 2 * static_cast<int>(std::size(kKinds)));
  for (const bool kill : {false, true}) {
    for (const char* kind : kKinds) {
      const auto found = counts.find(kind);
      const long calls = found == counts.end() ? 0 : found->second;
      const Clock::time_point walk_ends = budget.NextWalkEnds();
      const Clock::time_point started = Clock::now();
      std::map<std::string, int> endings;
      long walked = 0;
      for (const long nth : SpreadOrder(calls)) {
        if (Clock::now() >= walk_ends || testing::Test::HasFatalFailure())
          break;
        Injection injection{kind, nth, kErrnos[walked % std::size(kErrnos)], kill};
        SCOPED_TRACE(subject + ": " + injection.Text());
        ++endings[step(injection)];
        ++walked;
      }
      std::string seen;
      for (const auto& [ending, times] : endings)
        seen += (seen.empty() ? "" : ", ") + ending + " x" + std::to_string(times);
      std::printf("[fault walk] %-8s %-4s %-6s calls %4ld walked %4ld%s  %5.1f s  endings: %s\n",
                  subject.c_str(), kill ? "kill" : "fail", kind, calls, walked,
                  walked < calls ? " (budget ended)" : "                ",
                  std::chrono::duration<double>(Clock::now() - started).count(),
                  seen.empty() ? "-" : seen.c_str());
      std::fflush(stdout);
    }
  }
}

// Removes a downloaded file and its resume file.
void RemoveTarget(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  std::filesystem::remove(path + ".udinfo", error);
}

// The names in `dir`, sorted.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.insert(entry.path().filename().string());
  return names;
}

// --- The updater's run -------------------------------------------------------------------

class FaultCampaignTest : public quarn::test::UpdaterEndToEndFixture {
 protected:
  static constexpr char kOldPolicy[] = "policy-old";
  static constexpr char kNewPolicy[] = "policy-new";

  FaultCampaignTest() : UpdaterEndToEndFixture(QUARN_UPDATER_LOOPBACK_EXE) {}

  void SetUp() override {
    if (const char* why = SanitizedSkipReason())
      GTEST_SKIP() << why;
    UpdaterEndToEndFixture::SetUp();
    ran_path_ = temp_.Append("installer_ran.bin");
    counts_path_ = temp_.Append("fault_counts.txt");
    policy_path_ = user_dir_ + "/" + kAppKey + ".txt";
    // The recording installer, which also copies the very bytes that ran (its own script,
    // which the shell reads through $0), padded so that its download and copy take many
    // reads and writes.
    package_ = installer_.Package(0);
    package_.insert(package_.find('\n') + 1, "cat \"$0\" > '" + ran_path_ + "'\n");
    package_ += "#";
    package_.resize(48 * 1024, '#');
    package_ += "\n";
    packages_.SetHandler([this](const RecordedRequest& request) {
      if (request.target != kPackagePath) {
        ScriptedReply missing;
        missing.status = 404;
        return missing;
      }
      return ValidatedRangeReply(request, package_, kEtag);
    });
    // A download the faults keep failing ends well within the run's process timeout.
    environment_["QUARN_TEST_DOWNLOAD_TIME_LIMIT_MS"] = "10000";
  }

  void Offer(const std::string& policy_id) {
    service_.SetAnswer(200, FakeUpdateService::OfferBody(
                                policy_id, "100.1", packages_.Url(kPackagePath), Md5Hex(package_)));
  }

  // One run of the loopback updater, under the shim when `injection` is given.
  ProcessResult RunOnce(const std::optional<Injection>& injection) {
    ProcessOptions options = Options(loopback_program_, Switches(user_dir_));
    options.timeout = std::chrono::seconds(60);
    if (injection)
      AddShim(*injection, counts_path_, /*armed_by_call=*/false, &options);
    return quarn::test::RunProcess(options);
  }

  // What a run of the last campaign step left in the log: whole lines, each the log's own,
  // the file within its bound.
  void ExpectWholeLog(const std::string& when) const {
    for (const std::string& path : {log_path_, log_path_ + ".old", temp_.Append("debug.log")}) {
      const std::string log = ReadFileToString(path);
      EXPECT_LE(log.size(), kLogFileMaxBytes) << when << ": " << path;
      if (log.empty())
        continue;
      EXPECT_EQ(log.back(), '\n') << when << ": the last line of " << path << " is cut\n" << log;
      size_t start = 0;
      while (start < log.size()) {
        const size_t end = log.find('\n', start);
        const std::string line = log.substr(start, end - start);
        EXPECT_TRUE(line.rfind('[', 0) == 0 && line.find(")] ") != std::string::npos)
            << when << ": not a log line of its own in " << path << ": " << line;
        start = end == std::string::npos ? log.size() : end + 1;
      }
    }
  }

  // The one checker of what an injected run left. `old_policy` is the stored id before the
  // run, `new_policy` the one its answer named.
  void CheckInjectedRun(const ProcessResult& run,
                        const Injection& injection,
                        const std::string& old_policy,
                        const std::string& new_policy) {
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << Log();
    if (run.signal != 0) {
      // Only the kill the shim was told to make.
      EXPECT_TRUE(injection.kill && run.signal == SIGKILL) << Ending(run) << "\n" << Log();
    } else {
      EXPECT_GE(run.exit_code, kExitUpdated) << Log();
      EXPECT_LE(run.exit_code, kExitBadArguments) << Log();
    }
    // A package ran only as the genuine, whole file; a run that says it installed ran it.
    const bool ran = Exists(installer_.record_path());
    if (ran || Exists(ran_path_)) {
      EXPECT_EQ(ReadFileToString(ran_path_), package_) << "a package ran that is not the one "
                                                          "offered";
    }
    if (run.exit_code == kExitUpdated) {
      EXPECT_TRUE(ran) << Log();
    }
    // The policy id is the one before or the one after, never empty or mixed.
    const std::string policy = ReadFileToString(policy_path_);
    EXPECT_TRUE(policy == old_policy || policy == new_policy)
        << "policy id file: \"" << policy << "\"\n"
        << Log();
    ExpectWholeLog("after the injected run");
    // Nothing but the run's own files stays; a killed run may leave its temporary files,
    // which the next run removes.
    for (const std::string& name : Entries(user_dir_)) {
      if (!IsOwnFile(name)) {
        if (injection.kill)
          left_by_kills_.insert(name);
        else
          ADD_FAILURE() << "the failed run left " << name << " behind\n" << Log();
      }
    }
  }

  // The run's own files, and the test's, in the user directory.
  bool IsOwnFile(const std::string& name) const {
    static const std::set<std::string> own = {
        "quarn_browser_updater.log",          "quarn_browser_updater.log.old",
        std::string(kAppKey) + ".txt",        std::string(kAppKey) + ".exe",
        std::string(kAppKey) + ".exe.udinfo", kInstallerRecordFileName};
    return own.count(name) != 0 || also_allowed_.count(name) != 0;
  }

  // A run without faults after an injected one: it installs the genuine package, stores its
  // policy id and leaves neither the package nor its resume file. This is also the next read
  // of whatever the injected run left (the resume file, a partial package, the lock).
  void ExpectRecovery(const std::string& policy_id) {
    Offer(policy_id);
    RemoveFile(installer_.record_path());
    RemoveFile(ran_path_);
    const ProcessResult run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(Ending(run), std::to_string(kExitUpdated)) << Log() << run.standard_error;
    EXPECT_EQ(ReadFileToString(installer_.record_path()),
              "--do-not-launch-chrome\n--install-quiet\n");
    EXPECT_EQ(ReadFileToString(ran_path_), package_);
    EXPECT_EQ(ReadFileToString(policy_path_), policy_id);
    EXPECT_FALSE(Exists(package_path_));
    EXPECT_FALSE(Exists(package_path_ + ".udinfo"));
    for (const std::string& name : Entries(user_dir_))
      EXPECT_TRUE(IsOwnFile(name)) << "still there after the recovery run: " << name;
    ExpectWholeLog("after the recovery run");
  }

  // A log of whole lines that the run's first line takes past its limit, so that every run
  // of a walk rotates it and the walk reaches the rename of the log too.
  void PrefillLog() const {
    const std::string line = "[INFO:earlier_run.cc(1)] " + std::string(1000, 'e') + "\n";
    std::string log;
    while (log.size() + line.size() <= kLogFileMaxBytes - 64)
      log += line;
    ASSERT_TRUE(WriteStringToFile(log_path_, log));
  }

  // One step of a walk: from the state a clean run leaves (kOldPolicy stored), a run offered
  // kNewPolicy with `injection`, its check, then the recovery back to kOldPolicy.
  std::string Step(const Injection& injection) {
    RemoveFile(log_path_);
    RemoveFile(log_path_ + ".old");
    PrefillLog();
    RemoveFile(temp_.Append("debug.log"));
    RemoveFile(installer_.record_path());
    RemoveFile(ran_path_);
    Offer(kNewPolicy);
    const ProcessResult run = RunOnce(injection);
    CheckInjectedRun(run, injection, kOldPolicy, kNewPolicy);
    ExpectRecovery(kOldPolicy);
    return Ending(run);
  }

  std::string ran_path_;
  std::string counts_path_;
  std::string policy_path_;
  std::string package_;
  // Names that killed runs left in the user directory (the next run removes them).
  std::set<std::string> left_by_kills_;
  // Files of the test's own in the user directory.
  std::set<std::string> also_allowed_;
};

TEST_F(FaultCampaignTest, NoFailedCallOrKillLeavesARunWorseOff) {
  // The state every step starts from: a clean run stored the old policy id.
  ExpectRecovery(kOldPolicy);
  ASSERT_FALSE(HasFailure());

  // One run as the walks will make them, counting its calls.
  RemoveFile(log_path_);
  RemoveFile(log_path_ + ".old");
  PrefillLog();
  Offer(kNewPolicy);
  const Clock::time_point counted_at = Clock::now();
  const ProcessResult counted = RunOnce(Injection{});
  const double run_seconds = std::chrono::duration<double>(Clock::now() - counted_at).count();
  ASSERT_EQ(counted.exit_code, kExitUpdated) << Log() << counted.standard_error;
  const std::map<std::string, long> counts = ReadCounts(counts_path_);
  std::printf("[fault walk] updater: one clean run takes %.2f s; calls:", run_seconds);
  for (const char* kind : kKinds)
    std::printf(" %s=%ld", kind, counts.count(kind) ? counts.at(kind) : 0);
  std::printf("\n");
  ASSERT_GT(counts.count("open") ? counts.at("open") : 0, 0) << "the shim saw no call";
  ExpectRecovery(kOldPolicy);

  const Clock::time_point started = Clock::now();
  WalkEveryCall("updater", counts, 2.0 / 3,
                [this](const Injection& injection) { return Step(injection); });
  std::string left;
  for (const std::string& name : left_by_kills_)
    left += " " + name;
  std::printf("[fault walk] updater: %.1f s in all; left behind by killed runs (then removed):%s\n",
              std::chrono::duration<double>(Clock::now() - started).count(),
              left.empty() ? " nothing" : left.c_str());
}

// A tmpfs mounted over a directory while the object lives.
class ScopedTmpfs {
 public:
  ScopedTmpfs(std::string dir, const std::string& size) : dir_(std::move(dir)) {
    const std::string options = "size=" + size + ",mode=0700";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~ScopedTmpfs() {
    if (mounted_ && umount2(dir_.c_str(), 0) != 0)
      umount2(dir_.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  bool Remount(unsigned long flags, const std::string& options) {
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | flags,
                 options.c_str()) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

// Writes into `path` until the file system is full.
void FillFileSystem(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(1 << 20, 'f');
  // A bounded loop: the file system is a few hundred MiB at most.
  for (int i = 0; i < 4096; ++i) {
    const ssize_t written = write(fd, block.data(), block.size());
    if (written < static_cast<ssize_t>(block.size()))
      break;
  }
  close(fd);
}

TEST_F(FaultCampaignTest, FullThenGrownThenReadOnlyUserDirectory) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  // Room for the package and the download's 64 MiB margin, then filled.
  ScopedTmpfs disk(user_dir_, "80m");
  if (!disk.mounted())
    GTEST_SKIP() << "mount -t tmpfs does not work here: " << disk.error();
  ExpectRecovery(kOldPolicy);

  // Full: the run refuses the download and says so; the stored id is whole.
  FillFileSystem(user_dir_ + "/filler");
  also_allowed_.insert("filler");
  RemoveFile(installer_.record_path());
  RemoveFile(ran_path_);
  Offer(kNewPolicy);
  ProcessResult run = RunOnce(std::nullopt);
  EXPECT_EQ(Ending(run), std::to_string(kExitUpdateFailed)) << Log();
  CheckInjectedRun(run, Injection{}, kOldPolicy, kNewPolicy);
  EXPECT_FALSE(Exists(installer_.record_path()));

  // Grown: the next run installs.
  ASSERT_TRUE(disk.Remount(0, "size=200m")) << std::strerror(errno);
  ExpectRecovery(kOldPolicy);

  // Read-only: a defined end with an ERROR line (the log falls back to the working
  // directory), and nothing in the directory changed.
  const std::string policy_before = ReadFileToString(policy_path_);
  const std::set<std::string> entries_before = Entries(user_dir_);
  ASSERT_TRUE(disk.Remount(MS_RDONLY, "size=200m")) << std::strerror(errno);
  RemoveFile(installer_.record_path());
  RemoveFile(ran_path_);
  Offer(kNewPolicy);
  run = RunOnce(std::nullopt);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.signal, 0);
  EXPECT_GE(run.exit_code, kExitUpdated);
  EXPECT_LE(run.exit_code, kExitBadArguments);
  const std::string logged =
      Log() + ReadFileToString(temp_.Append("debug.log")) + run.standard_error;
  EXPECT_NE(logged.find(":ERROR:"), std::string::npos) << logged;
  EXPECT_FALSE(Exists(installer_.record_path())) << logged;
  EXPECT_EQ(ReadFileToString(policy_path_), policy_before);
  EXPECT_EQ(Entries(user_dir_), entries_before);
  std::printf("[fault walk] read-only user directory: exit code %s\n", Ending(run).c_str());

  // Writable again: the next run installs.
  ASSERT_TRUE(disk.Remount(0, "size=200m")) << std::strerror(errno);
  RemoveFile(temp_.Append("debug.log"));
  ExpectRecovery(kOldPolicy);
}

// --- The library's download and block upload alone ---------------------------------------

// The child half of the library's campaign: one download or block upload, its calls counted
// (and faulted) by the shim only while it runs; exits 0 when it ended with the whole file.
TEST(FaultCampaignChild, Transfer) {
  const char* what = std::getenv(kChildEnv);
  const char* url = std::getenv(kChildUrlEnv);
  const char* path = std::getenv(kChildPathEnv);
  if (!what || !url || !path)
    GTEST_SKIP() << "runs only as the child of the library's fault campaign";
  using Switch = void (*)();
  const auto shim_call = [](const char* name) {
    if (void* found = dlsym(RTLD_DEFAULT, name))
      reinterpret_cast<Switch>(found)();
  };
  bool whole = false;
  if (std::string(what) == "download") {
    DownloadRetryPolicy fast;
    fast.firstPause = std::chrono::milliseconds(1);
    fast.maxPause = std::chrono::milliseconds(4);
    fast.budget = std::chrono::seconds(2);
    SetDownloadRetryPolicyForTesting(fast);
    HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitAll);
    const std::filesystem::path target(path);
    HttpFileInfoTag file_info;
    file_info.url = url;
    file_info.savePathUtf8 = target.parent_path().string();
    file_info.saveFileNameUtf8 = target.filename().string();
    file_info.originMD5 = std::getenv(kChildMd5Env) ? std::getenv(kChildMd5Env) : "";
    HttpTaskInfo task_info;
    SyncDownloadLimits limits;
    limits.deadline = Clock::now() + std::chrono::seconds(10);
    shim_call("quarn_fault_arm");
    StartDownloadSync(file_info, task_info, limits);
    shim_call("quarn_fault_disarm");
    whole = task_info.taskCode == TaskSucceeded || task_info.taskCode == TaskFileExists;
    HttpInit::UnInit();
  } else {
    shim_call("quarn_fault_arm");
    whole = UploadResumablyForTesting(kUploadToken, url, path, std::string(path) + ".upinfo");
    shim_call("quarn_fault_disarm");
    // As the upload task does once the service has the file: the record would send the
    // finished upload's make-file again.
    if (whole)
      std::filesystem::remove(std::string(path) + ".upinfo");
  }
  std::fflush(stdout);
  // The shim writes its counts at exit.
  std::exit(whole ? 0 : 1);
}

class LibraryFaultCampaignTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = SanitizedSkipReason())
      GTEST_SKIP() << why;
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(files_.ok());
    ASSERT_TRUE(storage_.Start());
    counts_path_ = dir_.Append("fault_counts.txt");
    content_.resize(100000);
    for (size_t i = 0; i < content_.size(); ++i)
      content_[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    files_.SetHandler([this](const RecordedRequest& request) {
      return ValidatedRangeReply(request, content_, kEtag);
    });
  }

  // One transfer in a child process (this program, FaultCampaignChild.Transfer), under the
  // shim when `injection` is given.
  ProcessResult RunChild(const std::string& what,
                         const std::string& url,
                         const std::string& path,
                         const std::optional<Injection>& injection) {
    ProcessOptions options;
    options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                    "--gtest_filter=FaultCampaignChild.Transfer"};
    options.environment[kChildEnv] = what;
    options.environment[kChildUrlEnv] = url;
    options.environment[kChildPathEnv] = path;
    options.environment[kChildMd5Env] = Md5Hex(content_);
    options.working_directory = dir_.path();
    options.timeout = std::chrono::seconds(60);
    if (injection)
      AddShim(*injection, counts_path_, /*armed_by_call=*/true, &options);
    return quarn::test::RunProcess(options);
  }

  // The checker of the library's transfers: the injected one ended by itself (whole or not)
  // or by the kill it was told of; the next one, without faults, ends with the whole file;
  // `result` reads what it holds. `retry` runs one more, to tell whether a failure heals.
  void CheckTransfer(const ProcessResult& injected,
                     const Injection& injection,
                     const ProcessResult& next,
                     const std::function<ProcessResult()>& retry,
                     const std::function<std::optional<std::string>()>& result) {
    ASSERT_TRUE(injected.started);
    EXPECT_FALSE(injected.timed_out);
    if (injected.signal != 0) {
      EXPECT_TRUE(injection.kill && injected.signal == SIGKILL) << Ending(injected);
    } else {
      EXPECT_TRUE(injected.exit_code == 0 || injected.exit_code == 1)
          << Ending(injected) << "\n"
          << injected.standard_output << injected.standard_error;
    }
    EXPECT_EQ(Ending(next), "0") << "the run after " << Ending(injected)
                                 << " did not end with the whole file; the run after that: "
                                 << Ending(retry());
    const std::optional<std::string> held = result();
    EXPECT_TRUE(held && *held == content_)
        << "after " << Ending(injected) << " the next run left "
        << (held ? std::to_string(held->size()) + " bytes, not the file's" : "nothing");
  }

  // Counts one transfer of `what`, then walks every call of it.
  void Campaign(const std::string& what,
                const std::function<std::string(const Injection&)>& step,
                const std::map<std::string, long>& counts) {
    std::printf("[fault walk] %s: calls:", what.c_str());
    for (const char* kind : kKinds)
      std::printf(" %s=%ld", kind, counts.count(kind) ? counts.at(kind) : 0);
    std::printf("\n");
    const Clock::time_point started = Clock::now();
    WalkEveryCall(what, counts, 1.0 / 6, step);
    std::printf("[fault walk] %s: %.1f s in all\n", what.c_str(),
                std::chrono::duration<double>(Clock::now() - started).count());
  }

  ScopedTempDir dir_;
  RecordingHttpServer files_;
  MockStorageService storage_{kUploadToken};
  std::string counts_path_;
  std::string content_;
};

TEST_F(LibraryFaultCampaignTest, DownloadAndBlockUploadEndWholeAfterEveryFault) {
  const std::string url = files_.Url("/files/package.bin");
  const std::string target = dir_.Append("package.bin");
  const auto download_step = [&](const std::optional<Injection>& injection) {
    RemoveTarget(target);
    const ProcessResult injected = RunChild("download", url, target, injection);
    const ProcessResult next = RunChild("download", url, target, std::nullopt);
    CheckTransfer(
        injected, injection.value_or(Injection{}), next,
        [&] { return RunChild("download", url, target, std::nullopt); },
        [&]() -> std::optional<std::string> { return ReadFileToString(target); });
    return Ending(injected);
  };
  ASSERT_EQ(download_step(Injection{}), "0");
  Campaign("download", download_step, ReadCounts(counts_path_));

  int upload = 0;
  const auto upload_step = [&](const std::optional<Injection>& injection) {
    // A name of its own each time: the object under it can only come from this step.
    const std::string path = dir_.Append("upload_" + std::to_string(upload++) + ".bin");
    EXPECT_TRUE(WriteStringToFile(path, content_));
    const ProcessResult injected = RunChild("upload", storage_.BaseUrl(), path, injection);
    const ProcessResult next = RunChild("upload", storage_.BaseUrl(), path, std::nullopt);
    CheckTransfer(
        injected, injection.value_or(Injection{}), next,
        [&] { return RunChild("upload", storage_.BaseUrl(), path, std::nullopt); },
        [&] { return storage_.Object(std::filesystem::path(path).filename().string()); });
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".upinfo");
    return Ending(injected);
  };
  ASSERT_EQ(upload_step(Injection{}), "0");
  Campaign("upload", upload_step, ReadCounts(counts_path_));
}

}  // namespace
