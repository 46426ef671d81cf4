// The cookie file's POSIX side: owner-only mode and no write through a planted link.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/engine/CookieJar.h"
#include "HttpClient/implement/engine/TransferEngine.h"
#include "testing/local_server_test.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

class CookieJarPosixTest : public quarn::test::LocalServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LocalServerTest::SetUp());
    server_.SetHandler([](const RecordedRequest&) {
      ScriptedReply reply;
      reply.headers = {{"Set-Cookie", "sid=s3cr3t; Path=/"}};
      return reply;
    });
  }

  // One request that sets a cookie, then the jar written.
  void SetCookieAndSave() {
    ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/login"), 5), nullptr));
    EXPECT_TRUE(TransferEngine::Get().cookieJarForTesting().Save());
  }
};

// A link at "./cookie" (dangling, or to a file elsewhere) is replaced by an owner-only jar;
// what it pointed to is never created or written.
TEST_F(CookieJarPosixTest, LinkAtThePathIsReplacedNotFollowed) {
  const std::string victim = dir_.Append("victim");
  struct Case {
    const char* name;
    bool victimExists;
  } cases[] = {{"dangling link", false}, {"link to a 0600 file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferEngine::Get().cookieJarForTesting().ResetForTesting();
    unlink(victim.c_str());
    unlink(dir_.Append("cookie").c_str());
    if (c.victimExists) {
      std::ofstream(victim) << "precious";
      chmod(victim.c_str(), 0600);
    }
    ASSERT_EQ(symlink(victim.c_str(), dir_.Append("cookie").c_str()), 0);
    SetCookieAndSave();

    struct stat info {};
    ASSERT_EQ(lstat(dir_.Append("cookie").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(quarn::test::ReadFileToString(dir_.Append("cookie")).find("s3cr3t"),
              std::string::npos);
    if (c.victimExists)
      EXPECT_EQ(quarn::test::ReadFileToString(victim), "precious");
    else
      EXPECT_NE(access(victim.c_str(), F_OK), 0);
  }
}

// Even under a permissive umask the jar is owner-only, and no temporary file is left.
TEST_F(CookieJarPosixTest, JarIsOwnerOnlyAndLeavesNoTemporaryFile) {
  const mode_t old = umask(0);
  SetCookieAndSave();
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(dir_.Append("cookie").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"cookie"});
}

}  // namespace
