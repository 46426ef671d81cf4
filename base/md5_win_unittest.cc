/*
 * Hashes a file whose directory and name hold non-ASCII characters, passing the path as UTF-8
 * bytes, and compares the result with the digest of the same content in memory.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/md5.h"

namespace {

TEST(Md5WinTest, FileDigestOfANonAsciiPath) {
  std::error_code error;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(error) /
      (std::filesystem::path(u8"quarn_md5_\u00E9\u4E2D_") += std::to_string(GetCurrentProcessId()));
  ASSERT_FALSE(error);
  std::filesystem::create_directories(dir, error);
  // The error is checked rather than the result, which is also false when the directory already
  // exists.
  ASSERT_FALSE(error) << error.message();
  const std::filesystem::path file = dir / u8"pkg \u00E9.exe";
  // Larger than one read, and not a multiple of the block size.
  std::string content(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 31 + 7);
  std::ofstream(file, std::ios::binary) << content;
  base::Md5 expected;
  expected.Update(content.data(), content.size());

  // The bytes are copied unchanged from char8_t to char, with no conversion to the ANSI code page.
  const std::u8string utf8 = file.u8string();
  const std::string path(utf8.begin(), utf8.end());
  base::Md5Digest digest{};
  EXPECT_TRUE(base::Md5OfFile(path, &digest));
  EXPECT_EQ(digest, expected.Finish());
  std::filesystem::remove_all(dir, error);
  EXPECT_FALSE(base::Md5OfFile(path, &digest));
}

}  // namespace
