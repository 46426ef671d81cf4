// The installed tree, as a user gets it from `cmake --install BUILD --prefix DIR`: what each
// component holds, that the installed updater runs from a prefix chosen after the build (and
// moved afterwards), and that the pkg-config file points into wherever the tree now is.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HttpClient/HttpVersion.h"
#include "testing/closed_loopback_port.h"
#include "testing/process_runner.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_lock_name.h"

namespace {

using quarn::test::ClosedLoopbackPort;
using quarn::test::ProcessOptions;
using quarn::test::ProcessResult;
using quarn::test::ReadFileToString;
using quarn::test::RunProcess;
using quarn::test::ScopedTempDir;

constexpr bool kUpdaterBuilt = QUARN_UPDATER_BUILT;
const std::string kLibDir = QUARN_LIBDIR;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Installs `component` (all of them when empty) of this build into `prefix`.
bool Install(const std::string& prefix, const std::string& component = "") {
  ProcessOptions options;
  options.argv = {QUARN_CMAKE_COMMAND, "--install", QUARN_BUILD_DIR, "--prefix", prefix};
  if (!std::string(QUARN_BUILD_CONFIG).empty())
    options.argv.insert(options.argv.end(), {"--config", QUARN_BUILD_CONFIG});
  if (!component.empty())
    options.argv.insert(options.argv.end(), {"--component", component});
  const ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.exit_code, 0) << result.standard_output << result.standard_error;
  return result.exit_code == 0;
}

TEST(InstallTest, EachComponentInstallsItsOwnFiles) {
  const std::string so = kLibDir + "/libHttpClient.so";
  const std::string so_major = so + "." + std::to_string(HTTPCLIENT_VERSION_MAJOR);
  const std::string package = kLibDir + "/cmake/HttpClient/";
  const struct {
    const char* component;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"HttpClient_Runtime", {so_major}, {so, "include", "bin", kLibDir + "/pkgconfig"}},
      {"HttpClient_Development",
       {so, "include/HttpClient/HttpClient.h", "include/HttpClient/HttpVersion.h",
        "include/HttpClient/HttpExport.h", package + "HttpClientConfig.cmake",
        package + "HttpClientConfigVersion.cmake", package + "HttpClientTargets.cmake",
        kLibDir + "/pkgconfig/HttpClient.pc"},
       {so_major, "bin", "include/HttpClient/implement"}},
      {"Updater",
       kUpdaterBuilt ? std::vector<std::string>{"bin/quarn_updater"} : std::vector<std::string>{},
       {"include", kLibDir, kUpdaterBuilt ? "bin/quarn_release_tool" : "bin"}},
      // The release team's tool never comes with what users get, nor they with it.
      {"ReleaseTool",
       kUpdaterBuilt ? std::vector<std::string>{"bin/quarn_release_tool"}
                     : std::vector<std::string>{},
       {"include", kLibDir, kUpdaterBuilt ? "bin/quarn_updater" : "bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    ScopedTempDir prefix;
    ASSERT_TRUE(Install(prefix.path(), c.component));
    for (const std::string& file : c.present)
      EXPECT_TRUE(Exists(prefix.Append(file))) << file;
    for (const std::string& file : c.absent) {
      if (!file.empty()) {
        EXPECT_FALSE(Exists(prefix.Append(file))) << file;
      }
    }
  }
}

// The updater alone is installed into one prefix, which is then moved: it needs nothing else
// of the tree, wherever it is. Its query goes through a TLS proxy on a loopback port
// that nobody listens on, so it fails at once and nothing leaves the machine.
TEST(InstallTest, InstalledUpdaterRunsFromAnyPrefix) {
  if (!kUpdaterBuilt)
    GTEST_SKIP() << "built without the updater";
  ScopedTempDir dir;
  ClosedLoopbackPort closed_port;
  ASSERT_NE(closed_port.port(), 0);
  const std::string first_prefix = dir.Append("first prefix");
  ASSERT_TRUE(Install(first_prefix, "Updater"));
  const std::string prefix = dir.Append("moved");
  ASSERT_EQ(std::rename(first_prefix.c_str(), prefix.c_str()), 0);
  // The shipped executable takes the user's lock: tests that run it take turns.
  const quarn::test::ScopedShippedUpdaterTurn turn;
  ASSERT_TRUE(turn.ok());
  const std::string user_dir = dir.Append("user");
  const std::string cwd = dir.Append("cwd");
  const std::string runtime_dir = dir.Append("run");
  for (const std::string* sub : {&user_dir, &cwd, &runtime_dir})
    ASSERT_EQ(mkdir(sub->c_str(), 0700), 0) << *sub;

  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port.port());
  const struct {
    std::vector<std::string> switches;
    int exit_code;
    const char* why;
  } cases[] = {
      {{"--appKey=a", "--versionCode=1"}, 105, "a switch is missing"},
      {{"--appKey=a", "--versionCode=1", "--userDir=" + user_dir}, 102, "no update offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ProcessOptions options;
    options.argv = {prefix + "/bin/quarn_updater"};
    options.argv.insert(options.argv.end(), c.switches.begin(), c.switches.end());
    options.working_directory = cwd;
    options.environment["XDG_RUNTIME_DIR"] = runtime_dir;
    // Nothing of the build tree may help it find the library.
    options.environment["LD_LIBRARY_PATH"] = std::nullopt;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY"})
      options.environment[name] = proxy;
    options.environment["no_proxy"] = std::nullopt;
    options.environment["NO_PROXY"] = std::nullopt;
    const ProcessResult result = RunProcess(options);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.standard_error;
  }
  const std::string log = ReadFileToString(user_dir + "/quarn_browser_updater.log");
  EXPECT_NE(log.find("appKey:a\n"), std::string::npos) << log;
}

// pkg-config answers with paths inside the installed tree, even after it moved.
TEST(InstallTest, PkgConfigFileFollowsTheInstalledTree) {
  ScopedTempDir dir;
  const std::string first_prefix = dir.Append("first");
  ASSERT_TRUE(Install(first_prefix, "HttpClient_Development"));
  const std::string prefix = dir.Append("moved");
  ASSERT_EQ(std::rename(first_prefix.c_str(), prefix.c_str()), 0);

  const std::string pc_dir = prefix + "/" + kLibDir + "/pkgconfig";
  std::string up = "../";  // from pkgconfig/ back to the prefix
  for (char c : kLibDir)
    up += c == '/' ? "../" : "";
  up += "../";
  const struct {
    const char* query;
    std::string answer;
  } cases[] = {
      {"--modversion", QUARN_VERSION},
      {"--cflags", "-I" + pc_dir + "/" + up + "include"},
      {"--libs", "-L" + pc_dir + "/" + up + kLibDir + " -lHttpClient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ProcessOptions options;
    options.argv = {QUARN_PKG_CONFIG, c.query, "HttpClient"};
    options.environment["PKG_CONFIG_PATH"] = pc_dir;
    const ProcessResult result = RunProcess(options);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    std::string answer = result.standard_output;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' '))
      answer.pop_back();
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(std::string(HTTPCLIENT_VERSION_STRING), QUARN_VERSION);
}

}  // namespace
