#ifndef CHROME_INSTALLER_QUARN_UPDATER_TEST_FUZZ_USER_DIR_H_
#define CHROME_INSTALLER_QUARN_UPDATER_TEST_FUZZ_USER_DIR_H_

// For the updater's fuzzers (POSIX): a user-data directory of their own under the system's
// temporary directory, removed when the fuzzer ends normally.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class FuzzUserDir {
 public:
  FuzzUserDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn_fuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      std::abort();
    path_ = pattern;
  }
  ~FuzzUserDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FuzzUserDir(const FuzzUserDir&) = delete;
  FuzzUserDir& operator=(const FuzzUserDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // CHROME_INSTALLER_QUARN_UPDATER_TEST_FUZZ_USER_DIR_H_
