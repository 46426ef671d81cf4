#ifndef TESTING_HTTP_REQUEST_TEST_H_
#define TESTING_HTTP_REQUEST_TEST_H_

// Header-only, like http_log_capture.h: the test programs that include it link the library.

#include <string>

#include "HttpClient/HttpInit.h"
#include "testing/http_log_capture.h"
#include "testing/local_server_test.h"

namespace quarn::test {

// A LocalServerTest for the library's requests: its log goes to `log_`, and the library-wide
// proxy and CA file are reset before and after, so no test sees another's settings.
class HttpRequestTest : public LocalServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LocalServerTest::SetUp());
    HttpInit::SetProxy("", "");
    HttpInit::SetCaFile("");
  }
  void TearDown() override {
    HttpInit::SetProxy("", "");
    HttpInit::SetCaFile("");
  }

  // The one request the server received (an empty one, and a failure, otherwise).
  RecordedRequest OnlyRequest() {
    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
  }

  static ScriptedReply Reply(int status, const std::string& body) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
  }

  HttpLogCapture log_;
};

}  // namespace quarn::test

#endif  // TESTING_HTTP_REQUEST_TEST_H_
