#ifndef TESTING_FAKE_UPDATE_SERVICE_H_
#define TESTING_FAKE_UPDATE_SERVICE_H_

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/recording_http_server.h"
#include "testing/test_signing.h"

namespace quarn::test {

// A stand-in for the update service on 127.0.0.1 (ephemeral port). Every request is
// recorded as received; GET on "/api/v1/update" gets the scripted answer, anything else a
// 404 (which the recorded target then shows). Answers go out unsigned unless a test asks for
// signatures.
class FakeUpdateService {
 public:
  static constexpr char kPath[] = "/api/v1/update";
  static constexpr char kSignatureHeader[] = "Quarn-Update-Signature";

  // The signature header lines of one answer, made from the request target as received and
  // the body as sent.
  using SignatureHeaders =
      std::function<std::vector<std::string>(const std::string& target, const std::string& body)>;

  FakeUpdateService();
  FakeUpdateService(const FakeUpdateService&) = delete;
  FakeUpdateService& operator=(const FakeUpdateService&) = delete;

  bool ok() const { return server_.ok(); }
  // "http://127.0.0.1:PORT/api/v1/update": the endpoint to query.
  std::string endpoint() const { return server_.Url(kPath); }

  // The answer to every later query. Default: 200 with {"hasUpdate":false}.
  void SetAnswer(int status, const std::string& body);

  // Signs every later answer with `key` under `key_id`, as the real service does.
  void SignAnswers(const TestSigningKey& key, const std::string& key_id);
  // Sends, with every later answer, the signature header lines that `headers` makes (none,
  // wrong ones, several). Replaces SignAnswers.
  void SetSignatureHeaders(SignatureHeaders headers);

  // The signature header value for `body` answering `target`: `key_id`, ":", and the 128 hex
  // digits of r and s of the signature over "quarn-update-answer", LF, target, LF, body.
  static std::string SignatureHeaderValue(const TestSigningKey& key,
                                          const std::string& key_id,
                                          const std::string& target,
                                          const std::string& body);

  // Request targets ("/api/v1/update?appKey=..."), byte for byte, in arrival order.
  std::vector<std::string> targets() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // The query of `target` split into (key, value) pairs in their order, still escaped.
  static std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& target);

  // A JSON answer that offers an update with these string members.
  static std::string OfferBody(const std::string& policy_id,
                               const std::string& version,
                               const std::string& download_url,
                               const std::string& md5);

 private:
  mutable std::mutex mutex_;
  int status_ = 200;                             // guarded by mutex_
  std::string body_ = R"({"hasUpdate":false})";  // guarded by mutex_
  SignatureHeaders signature_headers_;           // guarded by mutex_; empty: unsigned
  // Last, so that it stops (and joins its threads, which read the answer) first.
  RecordingHttpServer server_;
};

}  // namespace quarn::test

#endif  // TESTING_FAKE_UPDATE_SERVICE_H_
