// Connection reuse across the library: the server counts the connections it accepted.

#include "HttpClient/implement/engine/TransferEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "HttpClient/HttpDownload.h"
#include "HttpClient/HttpInit.h"
#include "HttpClient/HttpRequest.h"
#include "HttpClient/implement/upload/Crc32.h"
#include "HttpClient/implement/upload/HttpUploadResume.h"
#include "testing/local_server_test.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

class ConnectionReuseTest : public quarn::test::LocalServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LocalServerTest::SetUp());
    HttpInit::UnInit();
  }
  void TearDown() override { HttpInit::UnInit(); }
};

// Transfers on callers' threads (synchronous requests, download attempts on the download's
// own thread) take turns on the connection the first one opened; asynchronous requests,
// which run on the event thread, share one connection of their own.
TEST_F(ConnectionReuseTest, RequestsAndDownloadsReuseConnections) {
  server_.SetHandler([](const RecordedRequest&) {
    ScriptedReply reply;
    reply.body = "0123456789";
    return reply;
  });
  for (int i = 0; i < 3; ++i) {
    HttpResponseInfoTag response;
    ASSERT_TRUE(HttpRequest::HttpGet(HttpRequestInfo(server_.Url("/sync"), 5), &response));
  }
  HttpInit::InitHttp(nullptr, nullptr, InitDownload);
  for (const char* name : {"a.bin", "b.bin"}) {
    HttpFileInfoTag file;
    file.url = server_.Url(std::string("/") + name);
    file.savePathUtf8 = dir_.path();
    file.saveFileNameUtf8 = name;
    HttpTaskInfo info;
    ASSERT_EQ(HttpDownload::StartTask_sync(file, info), HttpOk);
    EXPECT_EQ(info.taskCode, TaskSucceeded) << name;
  }
  EXPECT_EQ(server_.request_count(), 5u);
  EXPECT_EQ(server_.connection_count(), 1);

  for (int i = 0; i < 3; ++i) {
    HttpResponseInfoTag response;
    const int32_t id =
        HttpRequest::HttpGet_async(HttpRequestInfo(server_.Url("/async"), 5), &response, nullptr);
    ASSERT_GE(id, 0);
    HttpRequest::Join(id);
    EXPECT_EQ(response.responseCode, 200);
  }
  EXPECT_EQ(server_.request_count(), 8u);
  EXPECT_EQ(server_.connection_count(), 2);
}

// Every chunk of a block upload (make-block, put-chunk, make-file) reuses one connection.
TEST_F(ConnectionReuseTest, UploadChunksShareOneConnection) {
  const std::string host = server_.Url("");
  server_.SetHandler([host](const RecordedRequest& request) {
    ScriptedReply reply;
    const uint32_t crc = Crc32(0, request.body.data(), request.body.size());
    reply.body = "{\"ctx\":\"c" + std::to_string(request.connection) + "\",\"checksum\":\"x\"," +
                 "\"crc32\":" + std::to_string(crc) + ",\"offset\":0,\"host\":\"" + host + "\"}";
    return reply;
  });
  const std::string path = dir_.Append("up.bin");
  std::ofstream(path, std::ios::binary) << std::string(100 * 1024, 'u');
  std::atomic<HttpTaskCode> state{TaskRunning};
  std::atomic<uint64_t> uploaded{0};
  std::atomic<uint64_t> total{0};
  HttpUploadResume resume("token", state, uploaded, total, server_.Url("/"), path, path + ".upinfo",
                          nullptr);
  EXPECT_TRUE(resume.Upload());
  // One make-block, three put-chunks of 32 KiB, one make-file.
  EXPECT_EQ(server_.request_count(), 5u);
  EXPECT_EQ(server_.connection_count(), 1);
}

}  // namespace
