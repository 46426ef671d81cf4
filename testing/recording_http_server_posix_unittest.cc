// The TLS server and the tinyproxy fixture exist in the POSIX test support only.

#include <curl/curl.h>

#include <string>

#include "gtest/gtest.h"
#include "testing/recording_http_server.h"
#include "testing/tinyproxy_fixture.h"

namespace quarn::test {
namespace {

// libcurl may hand over one body in several calls, so each call appends. A return value other than
// the number of bytes offered makes libcurl abort the transfer, hence the full `size * count`.
size_t AppendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// A GET with libcurl; returns its result code and fills `body`.
CURLcode CurlGet(const std::string& url,
                 const std::string& ca_file,
                 const std::string& proxy,
                 std::string* body) {
  CURL* curl = curl_easy_init();
  if (!curl)
    return CURLE_FAILED_INIT;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, since the server's threads run in this
  // same process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  // An empty `ca_file` leaves libcurl's default trust store in force, which is what the first
  // request of the HTTPS test relies on.
  if (!ca_file.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  if (!proxy.empty())
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result;
}

ScriptedReply Reply(const std::string& body) {
  ScriptedReply reply;
  reply.body = body;
  return reply;
}

TEST(RecordingHttpServerTest, HttpsIsTrustedOnlyWithItsCaFile) {
  RecordingHttpServer server(RecordingHttpServer::Mode::kHttps);
  ASSERT_TRUE(server.ok());
  ASSERT_FALSE(server.ca_file().empty());
  server.SetHandler([](const RecordedRequest&) { return Reply("secret"); });

  std::string body;
  EXPECT_EQ(CurlGet(server.Url("/a"), "", "", &body), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(CurlGet(server.Url("/b"), server.ca_file(), "", &body), CURLE_OK);
  EXPECT_EQ(body, "secret");
  const auto recorded = server.requests();
  // One record, not two: the client of "/a" gave up during the TLS handshake, before it sent a
  // request line, so the server had nothing to record for it.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].target, "/b");
}

TEST(TinyproxyProcessTest, ForwardsToLocalServer) {
  TinyproxyProcess proxy;
  QUARN_START_TINYPROXY(proxy);
  RecordingHttpServer server;
  ASSERT_TRUE(server.ok());
  server.SetHandler([](const RecordedRequest&) { return Reply("via proxy"); });

  std::string body;
  EXPECT_EQ(CurlGet(server.Url("/p"), "", proxy.host() + ":" + std::to_string(proxy.port()), &body),
            CURLE_OK);
  EXPECT_EQ(body, "via proxy");
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  // The client sends no Via header itself, so finding the proxy's name there shows that the
  // request did not go to the server directly.
  EXPECT_NE(recorded[0].Header("Via").find("tinyproxy"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
