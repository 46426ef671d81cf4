/*
 * Checks the upload calls without starting the loop: task operations must answer HttpNotInit,
 * while the default URL can still be read and replaced.
 */
#include "HttpClient/implement/HttpUploadManager.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpClient/HttpUpload.h"

namespace {

TEST(UploadManagerNotRunningTest, OperationsAnswerNotInit) {
  HttpUploadInfoTag info;
  info.url = "https://upload.invalid/";
  info.filePath = "/nonexistent/file.bin";
  HttpTaskInfo snapshot;
  EXPECT_EQ(HttpUpload::StartTask(info, HttpCallback()), HttpNotInit);
  EXPECT_EQ(HttpUpload::StopTask(info.filePath), HttpNotInit);
  EXPECT_EQ(HttpUpload::GetTaskInfo(info.filePath, snapshot), HttpNotInit);
}

TEST(UploadDefaultUrlTest, BuiltInIsHttpsAndCallerCanReplaceIt) {
  // Put back at the end, because other tests in the process share the setting.
  const std::string builtIn = HttpUpload::GetDefaultUploadUrl();
  // Searching backwards from position 0 can only match a prefix.
  EXPECT_EQ(builtIn.rfind("https://", 0), 0u) << builtIn;
  EXPECT_EQ(builtIn.back(), '/');
  HttpUpload::SetDefaultUploadUrl("http://127.0.0.1:1/");
  EXPECT_EQ(HttpUpload::GetDefaultUploadUrl(), "http://127.0.0.1:1/");
  HttpUpload::SetDefaultUploadUrl(builtIn);
}

}  // namespace
