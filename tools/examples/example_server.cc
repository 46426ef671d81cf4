// The server that the library's examples run against (tools/examples.sh), on 127.0.0.1 with
// a port the system picks:
//   GET  /hello  answers with the request's header lines, one per line
//   POST /echo   answers with the request's body and Content-Type
//   GET  /file   serves FILE, slowly (about 1 MiB/s) so a download can be paused midway,
//                and honours "Range: bytes=N-" and "bytes=N-M" with 206
//
//   quarn_example_server PORT_FILE FILE
//
// Writes the port into PORT_FILE once it serves, prints one line per request ("GET /file
// Range=bytes=100- -> 206"), and runs until SIGINT or SIGTERM.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "testing/recording_http_server.h"
#include "testing/stand_in_server.h"

namespace {

using quarn::test::RecordedRequest;
using quarn::test::ScriptedReply;

struct ByteRange {
  uint64_t first;
  uint64_t last;  // inclusive
};

// "bytes=N-" or "bytes=N-M" within a file of `size` bytes (M is clamped to the end); nothing
// for any other form or a start past the end.
std::optional<ByteRange> ParseRange(const std::string& value, uint64_t size) {
  constexpr char kPrefix[] = "bytes=";
  if (value.rfind(kPrefix, 0) != 0)
    return std::nullopt;
  const std::string bounds = value.substr(sizeof(kPrefix) - 1);
  const size_t dash = bounds.find('-');
  if (dash == 0 || dash == std::string::npos ||
      bounds.find_first_not_of("0123456789-") != std::string::npos)
    return std::nullopt;
  try {
    ByteRange range{std::stoull(bounds.substr(0, dash)), size - 1};
    if (dash + 1 < bounds.size())
      range.last = std::min<uint64_t>(std::stoull(bounds.substr(dash + 1)), size - 1);
    if (range.first >= size || range.last < range.first)
      return std::nullopt;
    return range;
  } catch (const std::exception&) {  // out of range
    return std::nullopt;
  }
}

ScriptedReply ServeFile(const RecordedRequest& request, const std::string& content) {
  ScriptedReply reply;
  reply.headers = {{"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
  reply.write_size = 16 * 1024;
  reply.write_delay = std::chrono::milliseconds(15);
  if (!request.HasHeader("Range") || content.empty()) {
    reply.body = content;
    return reply;
  }
  const std::optional<ByteRange> range = ParseRange(request.Header("Range"), content.size());
  if (!range) {
    reply.status = 416;
    reply.headers = {{"Content-Range", "bytes */" + std::to_string(content.size())}};
    return reply;
  }
  reply.status = 206;
  reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                  std::to_string(range->last) + "/" +
                                                  std::to_string(content.size()));
  reply.body = content.substr(range->first, range->last - range->first + 1);
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " PORT_FILE FILE\n";
    return 2;
  }
  std::ifstream input(argv[2], std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(input)),
                            std::istreambuf_iterator<char>());
  if (!input.good() && !input.eof()) {
    std::cerr << "[example server] cannot read " << argv[2] << "\n";
    return 1;
  }
  quarn::test::BlockStopSignals();

  quarn::test::RecordingHttpServer server;
  if (!server.ok()) {
    std::cerr << "[example server] could not start\n";
    return 1;
  }
  server.SetHandler([&](const RecordedRequest& request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    ScriptedReply reply;
    if (request.method == "GET" && path == "/hello") {
      reply.headers = {{"Content-Type", "text/plain"}};
      for (const std::string& line : request.header_lines)
        reply.body += line + "\n";
    } else if (request.method == "POST" && path == "/echo") {
      reply.headers = {{"Content-Type", request.Header("Content-Type")}};
      reply.body = request.body;
    } else if (request.method == "GET" && path == "/file") {
      reply = ServeFile(request, content);
    } else {
      reply.status = 404;
    }
    // One write per line: requests are served on several threads at once.
    const std::string range = request.Header("Range");
    const std::string line = "[example server] " + request.method + " " + request.target +
                             (range.empty() ? "" : " Range=" + range) + " -> " +
                             std::to_string(reply.status) + "\n";
    std::cout << line << std::flush;
    return reply;
  });

  return quarn::test::ServeUntilStopped(server, argv[1], "[example server]");
}
