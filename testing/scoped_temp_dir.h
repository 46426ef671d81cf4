#ifndef TESTING_SCOPED_TEMP_DIR_H_
#define TESTING_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <string>

namespace quarn::test {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes away. path() is empty when the directory could not be made. Paths here
// are UTF-8 and use the platform's separator ("\" on Windows).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + separator + name.
  std::string Append(const std::string& name) const;

 private:
  std::string path_;
};

// Makes `dir` the process's current directory until the object goes away, then goes back.
// The current directory is process-wide: use it only where no other thread depends on it.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

// A path held as UTF-8 text as the standard library's path (wide on Windows), and back.
std::filesystem::path Utf8Path(const std::string& text);
std::string Utf8String(const std::filesystem::path& path);

// Whole content of a file; empty when it cannot be read.
std::string ReadFileToString(const std::string& path);
// Replaces the file's content; false on any failure.
bool WriteStringToFile(const std::string& path, const std::string& content);

}  // namespace quarn::test

#endif  // TESTING_SCOPED_TEMP_DIR_H_
