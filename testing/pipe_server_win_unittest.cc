/*
 * Runs the Windows pipe server against clients in the same process. Each test takes a fresh pipe
 * name, starts a server on it and checks what clients or a second server see. Where a test depends
 * on the server having finished with a client, it waits with WaitForConnections instead of
 * sleeping.
 */
#include "testing/pipe_server.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "gtest/gtest.h"
#include "testing/utf8_to_wide_win.h"

namespace quarn::test {
namespace {

using std::chrono::milliseconds;

// Pipe names are shared by every program of the Wine prefix: each test takes its own.
std::string UniquePipeName() {
  // The process id keeps programs running at the same time apart, the counter the tests within one
  // process.
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\quarn_test_pipe_" + std::to_string(GetCurrentProcessId()) + "_" +
         std::to_string(counter++);
}

// Connects as the updater's client does; INVALID_HANDLE_VALUE when that fails.
HANDLE Connect(const std::string& name) {
  // CreateFileW does not wait for a free instance and fails when all are busy, so the wait comes
  // first.
  if (!WaitNamedPipeW(Utf8ToWide(name).c_str(), NMPWAIT_USE_DEFAULT_WAIT))
    return INVALID_HANDLE_VALUE;
  return CreateFileW(Utf8ToWide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Write(HANDLE pipe, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

TEST(PipeServerWinTest, KeepsEachWriteAsOneMessage) {
  const std::string name = UniquePipeName();
  PipeServer server(name);
  ASSERT_TRUE(server.listening());

  // 8192 bytes are twice the server's 4096-byte read buffer, so the message arrives in more than
  // one read and must be joined again.
  std::string block(8192, '\0');
  // The explicit length 4 keeps the zero bytes; without it the string would end after "C".
  block.replace(0, 4, std::string("C\0U\0", 4));
  HANDLE first = Connect(name);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Write(first, block));
  EXPECT_TRUE(Write(first, "tail"));
  CloseHandle(first);
  // A later client finds the pipe again.
  HANDLE second = Connect(name);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);

  const auto connections = server.WaitForConnections(2, milliseconds(10000));
  // The server handles one client at a time and records each when it closes, so index 0 is the
  // first client. The second sent nothing and still counts as a connection.
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0].bytes, block + "tail");
  ASSERT_EQ(connections[0].messages.size(), 2u);
  EXPECT_EQ(connections[0].messages[0], block);
  EXPECT_EQ(connections[0].messages[1], "tail");
  EXPECT_EQ(connections[1].bytes, "");
  EXPECT_TRUE(connections[1].messages.empty());
}

TEST(PipeServerWinTest, CloseAtOnceFailsTheClientsWrite) {
  const std::string name = UniquePipeName();
  PipeServer server(name, PipeServer::Mode::kCloseAtOnce);
  ASSERT_TRUE(server.listening());
  HANDLE client = Connect(name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // Waiting for the record makes sure that the server has closed its end before the write; a write
  // before that could still succeed.
  ASSERT_EQ(server.WaitForConnections(1, milliseconds(10000)).size(), 1u);
  EXPECT_FALSE(Write(client, std::string(8192, 'x')));
  CloseHandle(client);
}

TEST(PipeServerWinTest, NameInUseIsNotTakenOver) {
  const std::string name = UniquePipeName();
  PipeServer first(name);
  ASSERT_TRUE(first.listening());
  PipeServer second(name);
  EXPECT_FALSE(second.listening());
}

TEST(PipeServerWinTest, StopsWithAClientConnectedAndTheNameGoes) {
  const std::string name = UniquePipeName();
  HANDLE client;
  {
    PipeServer server(name);
    ASSERT_TRUE(server.listening());
    client = Connect(name);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The destructor returns although the client never closes.
  }
  CloseHandle(client);
  // With no instance of the name left, WaitNamedPipeW fails at once instead of using up the
  // default wait.
  EXPECT_FALSE(WaitNamedPipeW(Utf8ToWide(name).c_str(), NMPWAIT_USE_DEFAULT_WAIT));
}

}  // namespace
}  // namespace quarn::test
