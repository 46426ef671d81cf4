#include "HttpClient/implement/HttpRequestImpl.h"

#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CookieFileWinTest, CreatedWhenMissingNeverTruncated) {
  EXPECT_STREQ(CookieFilePath(), ".\\cookie");
  std::error_code error;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path(error) / ("quarn_cookie_" + std::to_string(_getpid()));
  std::filesystem::remove_all(dir, error);
  ASSERT_TRUE(std::filesystem::create_directories(dir, error)) << error.message();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  std::string why;
  EXPECT_TRUE(EnsureCookieFile(&why)) << why;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cookie"));
  EXPECT_EQ(std::filesystem::file_size(dir / "cookie"), 0u);

  const std::string jar = "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tk\tv\n";
  std::ofstream(dir / "cookie", std::ios::binary) << jar;
  EXPECT_TRUE(EnsureCookieFile(&why)) << why;
  EXPECT_EQ(ReadAll(dir / "cookie"), jar) << "an existing jar is left as it is";

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir, error);
}

}  // namespace
