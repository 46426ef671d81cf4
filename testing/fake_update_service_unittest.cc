/*
 * Queries the fake service over real HTTP with libcurl and calls its static helpers directly. Get
 * appends to the caller's strings, so a test clears them before it checks the next answer's text.
 */
#include "testing/fake_update_service.h"

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace quarn::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// libcurl treats a returned count other than the one it passed as an error and aborts the
// transfer.
size_t AppendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Status of a GET on `url` (0 on a transport error), its body and its header lines.
long Get(const std::string& url, std::string* body, std::string* headers = nullptr) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    return 0;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  if (headers) {
    // Header lines arrive with their CRLF, which the searches in the signing test rely on.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, headers);
  }
  long status = 0;
  // A 404 or 503 is also CURLE_OK, since CURLOPT_FAILONERROR is not set, so those statuses reach
  // the caller.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  curl_easy_cleanup(curl);
  return status;
}

TEST(FakeUpdateServiceTest, AnswersQueriesAndRecordsTargets) {
  FakeUpdateService service;
  ASSERT_TRUE(service.ok());
  std::string body;
  EXPECT_EQ(Get(service.endpoint() + "?a=1&b=%20", &body), 200);
  EXPECT_EQ(body, R"({"hasUpdate":false})");

  service.SetAnswer(503, "down");
  body.clear();
  EXPECT_EQ(Get(service.endpoint(), &body), 503);
  EXPECT_EQ(body, "down");

  body.clear();
  EXPECT_EQ(Get(service.endpoint() + "/x", &body), 404);
  // The request answered with 404 is recorded as well, and "%20" stays escaped.
  EXPECT_EQ(service.targets(), (std::vector<std::string>{"/api/v1/update?a=1&b=%20",
                                                         "/api/v1/update", "/api/v1/update/x"}));
}

TEST(FakeUpdateServiceTest, SignsAnswersWhenAsked) {
  FakeUpdateService service;
  ASSERT_TRUE(service.ok());
  std::string body;
  std::string headers;
  ASSERT_EQ(Get(service.endpoint() + "?n=1", &body, &headers), 200);
  EXPECT_EQ(headers.find(FakeUpdateService::kSignatureHeader), std::string::npos);

  service.SignAnswers(kTestSigningKey, "k1");
  headers.clear();
  ASSERT_EQ(Get(service.endpoint() + "?n=1", &body, &headers), 200);
  const std::string prefix = std::string(FakeUpdateService::kSignatureHeader) + ": k1:";
  const size_t at = headers.find(prefix);
  ASSERT_NE(at, std::string::npos) << headers;
  // The line must end right after 128 hex digits: r and s, 32 bytes each, at two digits a byte.
  EXPECT_EQ(headers.find("\r\n", at), at + prefix.size() + 128) << headers;

  // Echoing both arguments as header values shows what the callback receives, that several lines
  // go out in order, and that the earlier signer is replaced.
  service.SetSignatureHeaders([](const std::string& target, const std::string& body_sent) {
    return std::vector<std::string>{target, body_sent};
  });
  headers.clear();
  ASSERT_EQ(Get(service.endpoint() + "?n=2", &body, &headers), 200);
  EXPECT_NE(headers.find("Quarn-Update-Signature: /api/v1/update?n=2\r\n"
                         "Quarn-Update-Signature: {\"hasUpdate\":false}\r\n"),
            std::string::npos)
      << headers;
}

TEST(FakeUpdateServiceTest, QueryPairsKeepOrderAndEscapes) {
  // "%26" is not taken for a separator, and "c=" and "d" both give an empty value.
  EXPECT_EQ(FakeUpdateService::QueryPairs("/p?b=2&a=%26&c=&d"),
            (Pairs{{"b", "2"}, {"a", "%26"}, {"c", ""}, {"d", ""}}));
  EXPECT_EQ(FakeUpdateService::QueryPairs("/p"), Pairs{});
  EXPECT_EQ(FakeUpdateService::QueryPairs("/p?"), (Pairs{{"", ""}}));
}

TEST(FakeUpdateServiceTest, OfferBodyEscapesStrings) {
  // The explicit length 3 keeps the NUL and the quote after it, where a plain literal would end at
  // the NUL.
  EXPECT_EQ(FakeUpdateService::OfferBody(std::string("a\0\"", 3), "2", "u\\", "m"),
            R"({"hasUpdate":true,"policyId":"a\u0000\"","targetVersionCode":"2",)"
            R"("downloadUrl":"u\\","fileMd5":"m"})");
}

}  // namespace
}  // namespace quarn::test
