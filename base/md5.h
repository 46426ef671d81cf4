#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

using Md5Digest = std::array<uint8_t, 16>;

// MD5 (RFC 1321) over bytes fed in any number of pieces. For checking that a file is the
// one that was announced, not for anything that needs a secure hash.
class Md5 {
 public:
  Md5();
  void Update(const void* bytes, size_t count);
  // The digest of everything fed so far. Ends the computation: call once.
  Md5Digest Finish();

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t byte_count_ = 0;
  uint8_t buffer_[64] = {};
};

// The digest of the file at `path` (UTF-8), read in pieces (never whole into memory). False when
// the file cannot be opened or read.
bool Md5OfFile(const std::string& path, Md5Digest* digest);

// 32 lower-case hexadecimal digits, high nibble first.
std::string Md5ToHex(const Md5Digest& digest);

// Base64 (RFC 4648, section 4, with padding).
std::string Base64Encode(std::string_view bytes);

}  // namespace base

#endif  // BASE_MD5_H_
