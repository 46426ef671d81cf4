// The notification pipe client against a real named-pipe server of this process. The pipe
// name is the browser's own, so these tests must not run beside another updater of the same
// Wine prefix or Windows session.

#include <string>
#include <vector>

#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/namedpipe_client.h"
#include "gtest/gtest.h"
#include "testing/pipe_server.h"
#include "testing/scoped_log_capture.h"

namespace {

using quarn::test::LogLine;
using quarn::test::PipeServer;

// Bounds each wait for the server's record of a connection, so a client that never connects fails
// its test instead of hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(10);

// The bytes of `text` as UTF-16LE code units, padded with zeros to one block.
std::string Block(const std::u16string& text) {
  std::string out;
  // Low byte first, whatever the byte order of the machine: the pair D83D DE00 becomes the bytes
  // 3D D8 00 DE.
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  out.resize(NamedPipeClient::kMessageBytes, '\0');
  return out;
}

TEST(NamedPipeClientWinTest, PipeIsTheBrowsersLocalNamedPipe) {
  EXPECT_EQ(NamedPipeClient::PipePath(kBrowserPipeName), "\\\\.\\pipe\\quarn_updater_pipe_name");
}

// Connecting logs the INFO line and the failed send the WARNING. The two Close calls add no line,
// so closing an unconnected client, even twice, is a quiet no-op.
TEST(NamedPipeClientWinTest, NoServerLeavesTheClientUnconnected) {
  quarn::test::ScopedLogCapture log;
  NamedPipeClient client(kBrowserPipeName);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.Send(kCheckUpgradeMessage), -1);
  client.Close();
  client.Close();
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                             {"INFO", "namedpipe_client.cc", "There is no named pipe instance."},
                             {"WARNING", "namedpipe_client.cc", "Send data failed."},
                         }));
}

// Each case gets a fresh server and client, and the text is compared after its conversion from
// UTF-8: "caf\xC3\xA9" is five bytes but four units, so its block starts with eight bytes of text.
TEST(NamedPipeClientWinTest, ServerReceivesOneBlockOfUtf16TextAndZeros) {
  struct Case {
    const char* message;
    std::u16string units;
  } cases[] = {
      {"CheckUpgrade", u"CheckUpgrade"},
      {"", u""},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
      {nullptr, std::u16string(NamedPipeClient::kMaxMessageUnits, u'x')},  // the longest
  };
  quarn::test::ScopedLogCapture log;
  for (const Case& c : cases) {
    // The null row builds its message from the units instead. Narrowing each unit to a char is
    // lossless there because they are all 'x'.
    const std::string message = c.message ? c.message : std::string(c.units.begin(), c.units.end());
    SCOPED_TRACE(message.substr(0, 20));
    PipeServer server(NamedPipeClient::PipePath(kBrowserPipeName));
    ASSERT_TRUE(server.listening());
    {
      NamedPipeClient client(kBrowserPipeName);
      ASSERT_TRUE(client.IsConnected());
      EXPECT_EQ(client.Send(message), 8192);
      client.Close();
      EXPECT_FALSE(client.IsConnected());
    }
    const std::vector<PipeServer::Connection> connections =
        server.WaitForConnections(1, kWaitLimit);
    ASSERT_EQ(connections.size(), 1u);
    // One write, one pipe message, exactly the block.
    EXPECT_EQ(connections[0].messages, std::vector<std::string>{Block(c.units)});
    EXPECT_EQ(connections[0].bytes, Block(c.units));
  }
  // Checked after the loop, so it covers every case: a send that succeeds logs nothing.
  EXPECT_EQ(log.Text(), "");
}

// Spells the block out by hand, independently of Block(): 12 ASCII letters at two bytes each give
// 24 bytes, and the other 8168 must be zero.
TEST(NamedPipeClientWinTest, CheckUpgradeFillsTheFirst24BytesOnly) {
  PipeServer server(NamedPipeClient::PipePath(kBrowserPipeName));
  ASSERT_TRUE(server.listening());
  {
    NamedPipeClient client(kBrowserPipeName);
    ASSERT_EQ(client.Send(kCheckUpgradeMessage), 8192);
  }
  const std::vector<PipeServer::Connection> connections = server.WaitForConnections(1, kWaitLimit);
  ASSERT_EQ(connections.size(), 1u);
  const std::string& bytes = connections[0].bytes;
  ASSERT_EQ(bytes.size(), 8192u);
  // The explicit length is needed because the literal holds NULs; without it the string would end
  // after "C".
  EXPECT_EQ(bytes.substr(0, 24), std::string("C\0h\0e\0c\0k\0U\0p\0g\0r\0a\0d\0e\0", 24));
  EXPECT_EQ(bytes.find_first_not_of('\0', 24), std::string::npos);
}

TEST(NamedPipeClientWinTest, ServerGoneBeforeTheWriteFailsTheSend) {
  quarn::test::ScopedLogCapture log;
  PipeServer server(NamedPipeClient::PipePath(kBrowserPipeName), PipeServer::Mode::kCloseAtOnce);
  ASSERT_TRUE(server.listening());
  NamedPipeClient client(kBrowserPipeName);
  ASSERT_TRUE(client.IsConnected());
  // The server's record of the connection is awaited before the send, so that the write comes
  // after the connection was made and not in a race with it. The client still counts as connected,
  // and only the write shows the loss.
  ASSERT_EQ(server.WaitForConnections(1, kWaitLimit).size(), 1u);
  EXPECT_EQ(client.Send(kCheckUpgradeMessage), -1);
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                             {"WARNING", "namedpipe_client.cc", "Send data failed."},
                         }));
}

}  // namespace
