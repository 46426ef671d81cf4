#ifndef TESTING_LOCAL_SERVER_TEST_H_
#define TESTING_LOCAL_SERVER_TEST_H_

#include "gtest/gtest.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

namespace quarn::test {

// A test that runs in a fresh temporary directory, which is also the current directory for
// its duration (the HTTP client library writes "./cookie" there), against a recording
// server on 127.0.0.1. A fixture that overrides SetUp calls this one first, under
// ASSERT_NO_FATAL_FAILURE.
class LocalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(chdir_.ok());
    ASSERT_TRUE(server_.ok());
  }

  ScopedTempDir dir_;
  ScopedChdir chdir_{dir_.path()};
  RecordingHttpServer server_;
};

}  // namespace quarn::test

#endif  // TESTING_LOCAL_SERVER_TEST_H_
