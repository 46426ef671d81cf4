#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HttpClient/implement/Base64.h"
#include "HttpClient/implement/Hex.h"
#include "HttpClient/implement/Md5.h"

namespace base {

// The older names of the one MD5 (HttpClient/implement/Md5.h), kept for the tests and the
// demo service that still use them; new code uses ::Md5, HexEncode and ::Base64Encode.
using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
 public:
  void Update(const void* bytes, size_t count) { md5_.Update(bytes, count); }
  Md5Digest Finish() { return md5_.Digest(); }

 private:
  ::Md5 md5_;
};

inline std::string Md5ToHex(const Md5Digest& digest) {
  return HexEncode(digest.data(), digest.size());
}

inline std::string Base64Encode(std::string_view bytes) {
  return ::Base64Encode(bytes);
}

}  // namespace base

#endif  // BASE_MD5_H_
