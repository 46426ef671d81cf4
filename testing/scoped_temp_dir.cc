/*
 * Provides temporary directories, a scoped change of the current directory and whole-file reads
 * and writes for tests. Paths travel as UTF-8 strings and become `std::filesystem::path` just
 * where the library is called. Failures are reported through empty strings or flags, with
 * `std::error_code` used for the file system calls.
 */
#include "testing/scoped_temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace quarn::test {

std::filesystem::path Utf8Path(const std::string& text) {
  // A `char8_t` string tells the path constructor that the text is UTF-8; a plain `char` string
  // would be read in the native narrow encoding on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8String(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::error_code ec;
  std::string base = Utf8String(std::filesystem::temp_directory_path(ec));
  if (ec || base.empty())
    base = Utf8String(std::filesystem::current_path(ec));
  // Avoids a doubled separator: "/tmp/" becomes "/tmp". The size check keeps a lone "/" from
  // becoming empty.
  while (base.size() > 1 && (base.back() == '/' || base.back() == kSeparator))
    base.pop_back();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // Both bounds are inclusive and `sizeof` counts the terminating NUL: 37 - 2 = 35, the index of
  // the last of 36 characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kLetters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base + kSeparator + "quarn_test_";
    for (int i = 0; i < 6; ++i)
      candidate += kLetters[pick(random)];
    // create_directory is false, without error, when the name is taken: try another.
    if (std::filesystem::create_directory(Utf8Path(candidate), ec)) {
      std::filesystem::permissions(Utf8Path(candidate), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      path_ = candidate;
      return;
    }
    // A real error, such as a missing base directory, would not go away with another name, so
    // `path_` stays empty.
    if (ec)
      return;
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty())
    return;
  // The overload with an error code reports failure without throwing a file system error out of
  // the destructor.
  std::error_code ec;
  std::filesystem::remove_all(Utf8Path(path_), ec);
}

std::string ScopedTempDir::Append(const std::string& name) const {
  return path_ + kSeparator + name;
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  // Without a known directory to return to, the change is not made and `ok_` stays false.
  if (ec)
    return;
  previous_ = Utf8String(previous);
  std::filesystem::current_path(Utf8Path(dir), ec);
  ok_ = !ec;
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  // On failure there is nowhere better to go; the next test's own ScopedChdir still works
  // with absolute paths.
  if (ok_)
    std::filesystem::current_path(Utf8Path(previous_), ec);
}

std::string ReadFileToString(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in)
    return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteStringToFile(const std::string& path, const std::string& content) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails this late still shows in the stream state
  // returned below.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace quarn::test
