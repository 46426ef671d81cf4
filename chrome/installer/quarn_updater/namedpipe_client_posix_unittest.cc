/*
 * Runs the pipe client against Unix-domain sockets in a temporary directory, with PipeServer
 * playing the browser's side. The fixture points XDG_RUNTIME_DIR at that directory, so client and
 * server meet at the same path. The tests go from the choice of path through failed connections to
 * the exact bytes received, and read the captured log to tell apart failures that Send reports
 * alike as -1. A server has to be listening before the client is constructed, since the
 * constructor makes the only attempt to connect.
 */
#include "chrome/installer/quarn_updater/namedpipe_client.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "testing/pipe_server.h"
#include "testing/scoped_environment_variable.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace {

using quarn::test::PipeServer;
namespace fs = std::filesystem;

constexpr auto kWaitLimit = std::chrono::seconds(10);

// The bytes of `text` as UTF-16LE code units.
std::string Utf16Le(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    // Low byte first: U+20AC becomes the bytes AC 20.
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

class NamedPipeClientTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir_.path();
    ASSERT_FALSE(dir_.empty());
    runtime_dir_.emplace("XDG_RUNTIME_DIR", dir_);
  }
  void TearDown() override { runtime_dir_.reset(); }

  std::string Log() const { return log_.Text(); }
  // Spelled out instead of calling NamedPipeClient::PipePath, so a wrong path in the client shows
  // up as a failed connection.
  std::string PipePath() const { return dir_ + "/quarn_updater_pipe_name"; }

  quarn::test::ScopedTempDir temp_dir_;
  std::string dir_;
  quarn::test::ScopedLogCapture log_;
  std::optional<quarn::test::ScopedEnvironmentVariable> runtime_dir_;
};

TEST_F(NamedPipeClientTest, PipeLivesInTheRuntimeDirectoryWhenThereIsOne) {
  const std::string file = dir_ + "/plain_file";
  // The temporary stream closes at the end of the statement, so the file exists before the first
  // row runs.
  std::ofstream(file) << "x";
  struct Case {
    std::optional<std::string> runtime_dir;
    std::string expected;
  } cases[] = {
      {dir_, dir_ + "/quarn_updater_pipe_name"},
      {dir_ + "/", dir_ + "/quarn_updater_pipe_name"},  // no doubled separator
      {std::nullopt, "/tmp/quarn_updater_pipe_name"},
      {"", "/tmp/quarn_updater_pipe_name"},
      {file, "/tmp/quarn_updater_pipe_name"},               // not a directory
      {dir_ + "/missing", "/tmp/quarn_updater_pipe_name"},  // does not exist
  };
  for (const Case& c : cases) {
    quarn::test::ScopedEnvironmentVariable env("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(NamedPipeClient::PipePath(kBrowserPipeName), c.expected)
        << c.runtime_dir.value_or("(unset)");
  }
}

TEST_F(NamedPipeClientTest, NobodyListeningLeavesTheClientUnconnected) {
  // Once with no socket file at all, once with a file left by a server that has gone.
  for (bool stale_file : {false, true}) {
    // The first pass makes connect() fail with ENOENT, the second with ECONNREFUSED; both count as
    // no instance, which is why the same log line is expected twice below.
    if (stale_file) {
      PipeServer gone(PipePath());
      ASSERT_TRUE(gone.listening());
    }
    NamedPipeClient client(kBrowserPipeName);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Send(kCheckUpgradeMessage), -1);
    client.Close();
    client.Close();
  }
  std::string log = Log();
  EXPECT_NE(log.find("INFO:namedpipe_client.cc("), std::string::npos) << log;
  size_t first = log.find(")] There is no named pipe instance.\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(")] There is no named pipe instance.\n", first + 1), std::string::npos);
  EXPECT_NE(log.find("WARNING:namedpipe_client.cc("), std::string::npos) << log;
  EXPECT_NE(log.find(")] Send data failed.\n"), std::string::npos) << log;
}

TEST_F(NamedPipeClientTest, SocketPathTooLongFailsToOpen) {
  std::string deep = dir_ + "/" + std::string(120, 'd');
  // The directory must really exist: otherwise the client would fall back to /tmp, whose short
  // path fits a socket address, and the length check would not be reached. The 120 characters are
  // too many for sun_path yet allowed as a single directory name.
  ASSERT_TRUE(fs::create_directory(deep));
  quarn::test::ScopedEnvironmentVariable env("XDG_RUNTIME_DIR", deep);
  NamedPipeClient client(kBrowserPipeName);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_NE(Log().find(")] Open named pipe failed.\n"), std::string::npos) << Log();
}

TEST_F(NamedPipeClientTest, SendsOneBlockOfUtf16TextAndZeros) {
  struct Case {
    const char* message;
    std::u16string units;
  } cases[] = {
      {"CheckUpgrade", u"CheckUpgrade"},     {"", u""},
      {"caf\xC3\xA9", u"caf\u00E9"},          // two-byte sequence
      {"\xE2\x82\xAC", u"\u20AC"},            // three-byte sequence
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
  };
  for (const Case& c : cases) {
    PipeServer server(PipePath());
    ASSERT_TRUE(server.listening());
    {
      NamedPipeClient client(kBrowserPipeName);
      ASSERT_TRUE(client.IsConnected());
      EXPECT_EQ(client.Send(c.message), 8192);
      client.Close();
      EXPECT_FALSE(client.IsConnected());
    }
    auto connections = server.WaitForConnections(1, kWaitLimit);
    ASSERT_EQ(connections.size(), 1u);
    std::string expected = Utf16Le(c.units);
    // "CheckUpgrade" is 12 units, so 24 bytes of text are followed by 8168 zeros; the empty
    // message is a block of zeros only.
    expected.resize(8192, '\0');
    EXPECT_EQ(connections[0].bytes, expected) << c.message;
  }
  // Both the connect and the write failure messages contain this word, so one search covers them.
  EXPECT_EQ(Log().find("failed"), std::string::npos) << Log();
}

TEST_F(NamedPipeClientTest, LongestMessageFitsAndLongerOrMalformedIsRefused) {
  PipeServer server(PipePath());
  ASSERT_TRUE(server.listening());
  {
    NamedPipeClient client(kBrowserPipeName);
    ASSERT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Send(std::string(4096, 'x')), -1);  // no room for the ending zero
    EXPECT_EQ(client.Send("\xC3"), -1);                  // truncated sequence
    EXPECT_EQ(client.Send("\xED\xA0\x80"), -1);          // an encoded surrogate
    // The refused messages returned before any write and left the connection open, so this one
    // still goes out on it: 4095 units take 8190 bytes, and the last two stay zero.
    EXPECT_EQ(client.Send(std::string(4095, 'x')), 8192);
  }
  auto connections = server.WaitForConnections(1, kWaitLimit);
  ASSERT_EQ(connections.size(), 1u);
  std::string expected = Utf16Le(std::u16string(4095, u'x'));
  expected.resize(8192, '\0');
  EXPECT_EQ(connections[0].bytes, expected);  // only the block that fitted arrived
  std::string log = Log();
  EXPECT_NE(log.find(")] The message is too long for one block, UTF-16 units:4096\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(")] The message is not UTF-8 text, not sent.\n"), std::string::npos);
}

TEST_F(NamedPipeClientTest, PeerGoneBeforeTheWriteFailsWithoutASignal) {
  PipeServer server(PipePath(), PipeServer::Mode::kCloseAtOnce);
  ASSERT_TRUE(server.listening());
  NamedPipeClient client(kBrowserPipeName);
  ASSERT_TRUE(client.IsConnected());
  // Without this wait the block could land in the socket buffer before the peer closes, and Send
  // would then return 8192.
  ASSERT_EQ(server.WaitForConnections(1, kWaitLimit).size(), 1u);
  // With SIGPIPE at its default action, a write without MSG_NOSIGNAL ends this process.
  EXPECT_EQ(client.Send(kCheckUpgradeMessage), -1);
  EXPECT_NE(Log().find("WARNING:namedpipe_client.cc("), std::string::npos) << Log();
  EXPECT_NE(Log().find(")] Send data failed.\n"), std::string::npos) << Log();
}

}  // namespace
