/*
 * Covers the parts of uploading that need no storage service: the answers given while no loop
 * runs, replacing the default URL, and the error a refused direct upload reports. The last of
 * these runs a real task between InitHttp and UnInit against a local HTTP server.
 */
#include "HttpClient/implement/upload/HttpUploadManager.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpClient/HttpError.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpUpload.h"
#include "HttpClient/implement/test/completion_recorder.h"
#include "testing/recording_http_server.h"
#include "testing/scoped_temp_dir.h"

namespace {

// Depends on no upload loop running in the process, so a test that starts one has to call UnInit
// before it ends.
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
  const std::string builtIn = HttpUpload::GetDefaultUploadUrl();
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(builtIn.rfind("https://", 0), 0u) << builtIn;
  EXPECT_EQ(builtIn.back(), '/');
  HttpUpload::SetDefaultUploadUrl("http://127.0.0.1:1/");
  EXPECT_EQ(HttpUpload::GetDefaultUploadUrl(), "http://127.0.0.1:1/");
  // The setting outlasts this test, so the built-in value is put back for the others.
  HttpUpload::SetDefaultUploadUrl(builtIn);
}

// A direct upload the server refuses ends TaskFailed, and its completion says why.
TEST(UploadErrorTest, RefusedUploadReportsTheStatus) {
  quarn::test::RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  // Every request gets the same 500, so repeated attempts cannot turn the upload into a success.
  server.SetHandler([](const quarn::test::RecordedRequest&) {
    quarn::test::ScriptedReply reply;
    reply.status = 500;
    return reply;
  });
  quarn::test::ScopedTempDir dir;
  const std::string path = dir.Append("up.bin");
  ASSERT_TRUE(quarn::test::WriteStringToFile(path, "payload"));
  quarn::test::CompletionRecorder recorder;
  // No general callback is given; the completion arrives through the one passed to StartTask.
  HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitUpload);
  HttpUploadInfoTag info;
  info.url = server.Url("/upload");
  info.filePath = path;
  ASSERT_EQ(HttpUpload::StartTask(info, recorder.Callback()), HttpOk);
  ASSERT_TRUE(recorder.WaitFor(1));
  HttpInit::UnInit();
  const auto entry = recorder.Entries()[0];
  EXPECT_EQ(entry.code, TaskFailed);
  EXPECT_EQ(entry.error.error, HttpErrorHttpStatus) << entry.error.detail;
  EXPECT_EQ(entry.error.detail, "HTTP status 500");
}

}  // namespace
