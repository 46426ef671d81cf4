/*
 * Checks the temporary directory, file and current-directory helpers against the real file system,
 * and that connecting to a `ClosedLoopbackPort` yields no socket.
 */
#include "testing/scoped_temp_dir.h"

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "testing/closed_loopback_port.h"
#include "testing/loopback_socket.h"

namespace quarn::test {
namespace {

std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

TEST(ScopedTempDirTest, FilesRoundTripAndEverythingGoesWithTheDirectory) {
  // Declared outside the block so that the path can still be checked after the directory object is
  // gone.
  std::string path;
  {
    ScopedTempDir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(std::filesystem::is_directory(Utf8Path(path)));
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(dir.Append("f"), path + separator + "f");

    // Binary content, a UTF-8 file name.
    const std::string content("a\r\nb\0c\n", 7);
    const std::string file = dir.Append("\xC3\xBC\xE2\x9C\x93.bin");
    // The 7 bytes include CRLF and a NUL, so newline translation or stopping at the NUL would
    // break the comparison.
    ASSERT_TRUE(WriteStringToFile(file, content));
    EXPECT_EQ(ReadFileToString(file), content);
    EXPECT_TRUE(std::filesystem::exists(Utf8Path(file)));
    EXPECT_EQ(ReadFileToString(dir.Append("missing")), "");
    // Fails because the parent directory does not exist and the write does not create it.
    EXPECT_FALSE(WriteStringToFile(dir.Append("no_such_dir") + separator + "f", "x"));

    {
      // This block ends before `dir` does, as Windows will not remove a process's current
      // directory.
      ScopedChdir chdir(path);
      ASSERT_TRUE(chdir.ok());
      EXPECT_EQ(ReadFileToString("\xC3\xBC\xE2\x9C\x93.bin"), content);
    }
    // The same relative name finds nothing once the previous directory is current again.
    EXPECT_EQ(ReadFileToString("\xC3\xBC\xE2\x9C\x93.bin"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(Utf8Path(path)));
}

TEST(ClosedLoopbackPortTest, RefusesConnections) {
  ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  const SocketHandle socket = ConnectLoopback(closed.port(), std::chrono::seconds(5));
  EXPECT_EQ(socket, kNoSocket);
  CloseSocket(socket);
}

}  // namespace
}  // namespace quarn::test
