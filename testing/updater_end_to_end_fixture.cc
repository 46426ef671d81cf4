#include "testing/updater_end_to_end_fixture.h"

#include "testing/logged_text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "testing/md5_hex.h"

namespace quarn::test {

namespace {

// `dir` and `name` joined with the platform's separator.
std::string Join(const std::string& dir, const std::string& name) {
  return Utf8String(Utf8Path(dir) / Utf8Path(name));
}

// A directory only this user can enter.
bool MakePrivateDirectory(const std::string& path) {
  std::error_code error;
  // Returns false for a directory that already exists, so only a newly made one passes. `replace`
  // then sets exactly the owner's rights, whatever the umask left.
  if (!std::filesystem::create_directory(Utf8Path(path), error))
    return false;
  std::filesystem::permissions(Utf8Path(path), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  return !error;
}

}  // namespace

// Members are initialised in declaration order, so temp_ must be declared before installer_, which
// needs its path here.
UpdaterEndToEndFixture::UpdaterEndToEndFixture(std::string loopback_program)
    : loopback_program_(std::move(loopback_program)),
      installer_(temp_.Append("installer_args.txt")) {}

void UpdaterEndToEndFixture::SetUp() {
  ASSERT_FALSE(temp_.path().empty());
  ASSERT_TRUE(service_.ok());
  ASSERT_TRUE(packages_.ok());
  ASSERT_TRUE(installer_.ok());
  user_dir_ = temp_.Append("user");
  run_dir_ = temp_.Append("run");
  ASSERT_TRUE(MakePrivateDirectory(user_dir_));
  ASSERT_TRUE(MakePrivateDirectory(run_dir_));
  log_path_ = Join(user_dir_, "quarn_browser_updater.log");
  package_path_ = Join(user_dir_, std::string(kAppKey) + ".exe");
  // The reply is fetched for each request, so SetPackageReply takes effect without a new handler.
  // Other targets get a fresh reply with status 404, free of any scripted body.
  packages_.SetHandler([this](const RecordedRequest& request) {
    ScriptedReply reply = PackageReply();
    if (request.target != kPackagePath) {
      reply = ScriptedReply();
      reply.status = 404;
    }
    return reply;
  });
}

void UpdaterEndToEndFixture::OfferPackage(const std::string& package,
                                          std::optional<std::string> md5) {
  // Only the body is replaced; what a test set earlier in the reply stays. The service announces
  // the package's true MD5 unless `md5` overrides it, which lets a test offer a mismatch.
  SetPackageReply([&](ScriptedReply& reply) { reply.body = package; });
  service_.SetAnswer(200,
                     FakeUpdateService::OfferBody("policy-1", "100.1", packages_.Url(kPackagePath),
                                                  md5.value_or(Md5Hex(package))));
}

void UpdaterEndToEndFixture::OfferInstaller(int exit_code, std::optional<std::string> md5) {
  OfferPackage(installer_.Package(exit_code), std::move(md5));
}

ProcessOptions UpdaterEndToEndFixture::Options(const std::string& program,
                                               const std::vector<std::string>& args) const {
  ProcessOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment["XDG_RUNTIME_DIR"] = run_dir_;
  options.environment["QUARN_TEST_UPDATE_ENDPOINT"] = service_.endpoint();
  options.environment["QUARN_TEST_LOCK_NAME"] = lock_name_.name();
  // Read by the installer, which inherits the updater's environment.
  for (const auto& [name, value] : installer_.Environment())
    options.environment[name] = value;
  // Later assignments win: environment_ can override everything set above, but not
  // QUARN_TEST_UPDATE_KEYS, which is set from service_keys_ afterwards.
  for (const auto& [name, value] : environment_)
    options.environment[name] = value;
  options.environment["QUARN_TEST_UPDATE_KEYS"] = service_keys_;
  options.working_directory = temp_.path();
  return options;
}

std::vector<std::string> UpdaterEndToEndFixture::Switches(const std::string& user_dir) const {
  return {std::string("--appKey=") + kAppKey, "--versionCode=100", "--userDir=" + user_dir};
}

int UpdaterEndToEndFixture::Run() {
  return RunWith(Switches(user_dir_));
}

int UpdaterEndToEndFixture::RunWith(const std::vector<std::string>& args) {
  return RunProgram(loopback_program_, args);
}

int UpdaterEndToEndFixture::RunProgram(const std::string& program,
                                       const std::vector<std::string>& args) {
  const ProcessResult result = RunProcess(Options(program, args));
  ended_at_ = std::chrono::steady_clock::now();
  pid_ = result.pid;
  // These are EXPECTs because a gtest ASSERT needs a function returning void. The exit code is
  // returned even when they fail.
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  return result.exit_code;
}

std::string UpdaterEndToEndFixture::Log() const {
  return ReadFileToString(log_path_);
}

// Keeps the text after the first ")] " of each line and drops lines without it. In "[a(7)] hi" the
// mark is found at 4, so the message starts at 4 + 3 = 7: "hi".
std::vector<std::string> UpdaterEndToEndFixture::Messages() const {
  std::vector<std::string> messages;
  const std::string log = Log();
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    const size_t at = line.find(")] ");
    if (at != std::string::npos)
      messages.push_back(line.substr(at + 3));
    // On a last line without a newline, substr has already taken the rest. Going on would wrap end
    // + 1 to 0 and start over.
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return messages;
}

// Needs the whole message to be equal, whereas ExpectLoggedInOrder compares beginnings.
bool UpdaterEndToEndFixture::Logged(const std::string& message) const {
  const std::vector<std::string> messages = Messages();
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Goes through the messages once and advances when one begins with the awaited prefix; others may
// lie between. With prefixes A, B and messages B, A, C, `next` stops at 1 and B is reported.
void UpdaterEndToEndFixture::ExpectLoggedInOrder(const std::vector<std::string>& prefixes) const {
  size_t next = 0;
  for (const std::string& message : Messages()) {
    if (next < prefixes.size() && message.rfind(prefixes[next], 0) == 0)
      ++next;
  }
  EXPECT_EQ(next, prefixes.size())
      << "missing or out of order: " << prefixes[std::min(next, prefixes.size() - 1)] << "\n"
      << Log();
}

std::vector<std::string> UpdaterEndToEndFixture::InstalledRunMessages(
    const std::string& command_line) const {
  // Entries such as "Request string:" are only the start of a message, so the list suits
  // ExpectLoggedInOrder. The versions 100 and 100.1 must agree with Switches and OfferPackage.
  return {
      "Device Mac:",
      std::string("appKey:") + kAppKey,
      "current version:100",
      "user data dir:" + LoggedText(user_dir_),
      "This build has no update service keys and no release keys: it takes unsigned update "
      "answers and unsigned packages.",
      "Request string:",
      "Response code:200",
      "Response string:",
      "The new version is: 100.1",
      "The download url is: " + packages_.Url(kPackagePath),
      "Start to download the application.",
      "Download the application end.",
      "Download the application succeed.",
      "Start to install the application with command line:" + LoggedText(command_line),
      "Install the application succeed.",
  };
}

ScriptedReply UpdaterEndToEndFixture::PackageReply() {
  // The copy is made under the lock, so the handler can alter and send it without holding the
  // mutex.
  std::lock_guard<std::mutex> lock(package_mutex_);
  return package_reply_;
}

void UpdaterEndToEndFixture::SetPackageReply(const std::function<void(ScriptedReply&)>& change) {
  std::lock_guard<std::mutex> lock(package_mutex_);
  // Runs with package_mutex_ held: `change` must not call PackageReply or SetPackageReply, which
  // would lock the same mutex again.
  change(package_reply_);
}

bool UpdaterEndToEndFixture::Exists(const std::string& path) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as absent.
  return std::filesystem::exists(Utf8Path(path), error);
}

void UpdaterEndToEndFixture::RemoveFile(const std::string& path) {
  std::error_code error;
  // A missing file is no error, and other failures are ignored.
  std::filesystem::remove(Utf8Path(path), error);
}

}  // namespace quarn::test
