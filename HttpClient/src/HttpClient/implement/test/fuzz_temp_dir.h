#ifndef HTTPCLIENT_IMPLEMENT_TEST_FUZZ_TEMP_DIR_H_
#define HTTPCLIENT_IMPLEMENT_TEST_FUZZ_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A directory of its own under the system's temporary directory for a fuzzer's files,
// removed with everything in it when the object goes away (a static one: at the end of the
// run). path() is empty when it could not be made. The fuzzers build without the test
// support, so this stands alone.
class FuzzTempDir {
 public:
  // `prefix` starts the directory's name.
  explicit FuzzTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~FuzzTempDir() {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  FuzzTempDir(const FuzzTempDir&) = delete;
  FuzzTempDir& operator=(const FuzzTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // HTTPCLIENT_IMPLEMENT_TEST_FUZZ_TEMP_DIR_H_
