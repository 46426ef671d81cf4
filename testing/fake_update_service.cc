/*
 * Answers update queries from a scripted status and body that a test may change while the server
 * runs. The handler installed by the constructor reads them under the mutex that the setters take,
 * so a reply never mixes two scripted answers. Signature headers come from a callback run for each
 * request, because a signature covers that request's target.
 */
#include "testing/fake_update_service.h"

namespace quarn::test {

namespace {

// Enough JSON string escaping for test values: quote, backslash and control bytes.
std::string JsonString(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

FakeUpdateService::FakeUpdateService() {
  server_.SetHandler([this](const RecordedRequest& request) {
    ScriptedReply reply;
    // Without a "?" find returns npos, and substr then keeps the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (request.method != "GET" || path != kPath) {
      reply.status = 404;
      return reply;
    }
    // Held while the signature callback runs too, so that callback must not call SetAnswer or
    // SetSignatureHeaders: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    reply.status = status_;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body_;
    if (signature_headers_) {
      for (const std::string& value : signature_headers_(request.target, reply.body))
        reply.headers.emplace_back(kSignatureHeader, value);
    }
    return reply;
  });
}

void FakeUpdateService::SetAnswer(int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
  body_ = body;
}

void FakeUpdateService::SignAnswers(const TestSigningKey& key, const std::string& key_id) {
  // Captures copies, as the callback runs on later requests, when the caller's key and id may be
  // gone.
  SetSignatureHeaders([key, key_id](const std::string& target, const std::string& body) {
    return std::vector<std::string>{SignatureHeaderValue(key, key_id, target, body)};
  });
}

void FakeUpdateService::SetSignatureHeaders(SignatureHeaders headers) {
  std::lock_guard<std::mutex> lock(mutex_);
  signature_headers_ = std::move(headers);
}

std::string FakeUpdateService::SignatureHeaderValue(const TestSigningKey& key,
                                                    const std::string& key_id,
                                                    const std::string& target,
                                                    const std::string& body) {
  return key_id + ":" + SignP256Sha256Hex(key, "quarn-update-answer\n" + target + "\n" + body);
}

std::vector<std::string> FakeUpdateService::targets() const {
  std::vector<std::string> result;
  for (const RecordedRequest& request : server_.requests()) {
    result.push_back(request.target);
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> FakeUpdateService::QueryPairs(
    const std::string& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const size_t question = target.find('?');
  if (question == std::string::npos) {
    return pairs;
  }
  size_t start = question + 1;
  // With "<=" an empty last item still counts: for "/p?" start and size are both 3, so one empty
  // pair is added, then start becomes 4 and the loop ends.
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) {
      end = target.size();
    }
    const std::string item = target.substr(start, end - start);
    // Only the first "=" separates, so "a=b=c" gives "a" and "b=c".
    const size_t equals = item.find('=');
    if (equals == std::string::npos) {
      pairs.emplace_back(item, "");
    } else {
      pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    }
    start = end + 1;
  }
  return pairs;
}

std::string FakeUpdateService::OfferBody(const std::string& policy_id,
                                         const std::string& version,
                                         const std::string& download_url,
                                         const std::string& md5) {
  return "{\"hasUpdate\":true,\"policyId\":" + JsonString(policy_id) +
         ",\"targetVersionCode\":" + JsonString(version) +
         ",\"downloadUrl\":" + JsonString(download_url) + ",\"fileMd5\":" + JsonString(md5) + "}";
}

}  // namespace quarn::test
