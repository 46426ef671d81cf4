#ifndef TESTING_LOG_FILE_TEST_H_
#define TESTING_LOG_FILE_TEST_H_

// Header-only so that the test-support library does not depend on base/: the test binary
// that includes it links base/ itself.

#include <string>

#include "base/logging/logging.h"
#include "common/file_path.h"
#include "common/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

// A test of the updater's log file, in a temporary directory of its own, logging from INFO up
// with the process, thread and time items in each line's prefix.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    logging::SetLowestLogSeverity(logging::LOG_INFO);
    logging::SetLogLineItems(true, true, true, false);
  }

  // Starts logging into `path`.
  static bool Start(const std::string& path, logging::LogFileStart mode = logging::Append) {
    logging::LogSettings settings;
    settings.filePath = base::UTF8ToUTF16(path);
    settings.startMode = mode;
    return logging::StartLogging(settings);
  }

  // `dir_` joined with `relative` as the updater joins its paths, with the platform's
  // separator; "/" in `relative` becomes that separator too.
  std::string Path(std::string relative) const {
    const char separator = static_cast<char>(base::PathSeparator());
    for (char& ch : relative) {
      if (ch == '/')
        ch = separator;
    }
    return dir_.path() + separator + relative;
  }

  ScopedTempDir dir_;
};

}  // namespace quarn::test

#endif  // TESTING_LOG_FILE_TEST_H_
