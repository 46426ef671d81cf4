// A synchronous GET with request headers: prints the status, the response's header lines and
// its body.
//
//   get_with_headers URL
//
// Exits with 0 when the server answered 200, 1 otherwise.

#include <cstdio>
#include <string>

#include "HttpClient/HttpClient.h"
#include "HttpClient/HttpVersion.h"

namespace {

// The library's log lines (level 1: events, 2 and 3: failures). They may come from any
// thread, each line in one call.
void PrintLog(const char* file,
              int32_t line,
              const char* function,
              int32_t level,
              const char* message) {
  if (level >= 2)
    std::fprintf(stderr, "[HttpClient %s:%d %s] %s\n", file, line, function, message);
}

// InitHttp when the program starts, UnInit on every way out of main.
class HttpLibrary {
 public:
  HttpLibrary() { HttpInit::InitHttp(HttpCallback(), &PrintLog, InitAll); }
  ~HttpLibrary() { HttpInit::UnInit(); }
  HttpLibrary(const HttpLibrary&) = delete;
  HttpLibrary& operator=(const HttpLibrary&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  HttpLibrary library;

  // Give up if no connection stands after 10 seconds; the whole request is limited to 60.
  HttpRequestInfo request(argv[1], 10);
  // Sent one line each, in the order of their names.
  request.headers["Accept"] = "text/plain";
  request.headers["User-Agent"] = std::string("HttpClient-example/") + HTTPCLIENT_VERSION_STRING;
  request.headers["X-Request-Purpose"] = "example";

  // A fresh record per request: the library appends to it and never clears it.
  HttpResponseInfoTag response;
  if (!HttpRequest::HttpGet(request, &response)) {
    // No HTTP answer at all (refused, timed out, TLS failure, ...): the reason went to the log.
    std::fprintf(stderr, "GET %s failed before any answer\n", request.url.c_str());
    return 1;
  }
  std::printf("status: %ld\n", response.responseCode);
  std::printf("--- header lines\n%s", response.header.c_str());
  std::printf("--- body (%zu bytes)\n%s\n", response.body.size(), response.body.c_str());
  return response.responseCode == 200 ? 0 : 1;
}
