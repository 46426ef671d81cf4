#ifndef COMMON_MD5_H_
#define COMMON_MD5_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

// MD5 (RFC 1321). Update() may follow a digest: the next HexDigest()/Digest() then covers
// everything hashed so far.
class Md5 {
 public:
  Md5();

  void Update(const void* bytes, size_t count);
  // Adds the rest of `stream` in 1024-byte reads, then closes it when it is a file stream.
  // A stream already in a failed state adds nothing.
  void UpdateFromStream(std::istream& stream);

  // 32 lower-case hexadecimal characters.
  std::string HexDigest();
  std::array<uint8_t, 16> Digest();

 private:
  void Finalize();

  uint32_t state_[4];
  uint64_t bit_count_ = 0;
  uint8_t buffer_[64];
  std::array<uint8_t, 16> digest_{};
  bool finalized_ = false;
};

#endif  // COMMON_MD5_H_
