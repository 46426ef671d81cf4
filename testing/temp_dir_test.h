#ifndef TESTING_TEMP_DIR_TEST_H_
#define TESTING_TEMP_DIR_TEST_H_

#include <string>

#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

// A test in a fresh temporary directory of its own (ScopedTempDir: removed with everything in
// it at the end), its files named relative to that directory.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

  // `relative` inside the directory, joined with the platform's separator.
  std::string Path(const std::string& relative) const { return temp_.Append(relative); }
  void WriteFile(const std::string& relative, const std::string& content) const {
    ASSERT_TRUE(WriteStringToFile(Path(relative), content)) << relative;
  }
  std::string ReadFile(const std::string& relative) const {
    return ReadFileToString(Path(relative));
  }

  ScopedTempDir temp_;
};

}  // namespace quarn::test

#endif  // TESTING_TEMP_DIR_TEST_H_
