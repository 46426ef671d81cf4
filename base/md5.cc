/*
 * Computes MD5 digests and Base64 text. Update() gathers input in a 64-byte buffer and hands each
 * full block to Transform(), which folds it into the four words of state_. Finish() sends the
 * padding and the length through Update() as well, then writes state_ out as bytes. Md5OfFile()
 * does the same for a file, one chunk at a time. Base64Encode() shares nothing with the hash.
 */
#include "base/md5.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/hex.h"

namespace base {

namespace {

// Indexed by the step number in Transform(), not by the number of the message word.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation for each step. All values lie from 4 to 23, within what RotateLeft() can take.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// `bits` must be from 1 to 31: with 0 the right shift would be by 32, which is undefined for this
// type.
uint32_t RotateLeft(uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Update(const void* bytes, size_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // The fill of the buffer follows from the bytes seen before this call. After 70 bytes 6 are
  // waiting, so the next 100 are taken as 58, which completes a block, and 42.
  size_t used = byte_count_ % 64;
  byte_count_ += count;
  while (count > 0) {
    size_t take = std::min(count, 64 - used);
    std::memcpy(buffer_ + used, in, take);
    used += take;
    in += take;
    count -= take;
    if (used == 64) {
      Transform(buffer_);
      used = 0;
    }
  }
}

// The padding changes state_ and byte_count_, so a finished object cannot go on with the same
// message.
Md5Digest Md5::Finish() {
  // Taken before the padding, because Update() raises byte_count_ for that too.
  uint64_t bit_count = byte_count_ * 8;
  static constexpr uint8_t kPadding[64] = {0x80};
  size_t used = byte_count_ % 64;
  // Fills up to 56 bytes of a block, leaving 8 for the length. At least the 0x80 byte is needed:
  // 55 used bytes get 1, while 56 get 64 and run into another block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<uint8_t>(bit_count >> (8 * i));
  }
  Update(length, 8);
  Md5Digest digest;
  for (int i = 0; i < 16; ++i) {
    // Each state word gives four bytes, lowest first, whatever the byte order of the machine.
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  }
  return digest;
}

void Md5::Transform(const uint8_t block[64]) {
  uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each later round visits all sixteen words in another order; here step 16 takes word 1 and
      // step 17 takes word 86 % 16 = 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // `d` is overwritten first, but its old value must still become `a`.
    uint32_t next_d = d;
    d = c;
    c = b;
    b = b + RotateLeft(a + f + kSine[i] + words[g], kShift[i]);
    a = next_d;
  }
  // The block's result is added to the earlier state, which chains the blocks together.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

bool Md5OfFile(const std::string& path, Md5Digest* digest) {
  // Through a UTF-8 path object: a narrow file name would be read in the ANSI code page on
  // Windows and miss every path with other characters.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) {
    return false;
  }
  Md5 md5;
  char chunk[64 * 1024];
  // The last read usually comes up short and fails, yet its bytes count, hence gcount(). The read
  // after it delivers nothing and ends the loop.
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    md5.Update(chunk, static_cast<size_t>(in.gcount()));
  }
  // Without end of file the loop stopped on a read error; `*digest` is then left unwritten.
  if (!in.eof()) {
    return false;
  }
  *digest = md5.Finish();
  return true;
}

std::string Md5ToHex(const Md5Digest& digest) {
  return HexEncode(digest.data(), digest.size());
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Through uint8_t, or a char above 0x7F could be negative and spill ones into the other bytes.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 |
                     static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      out.push_back(kAlphabet[(group >> shift) & 0x3F]);
    }
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "f" is 0x660000, whose top sextets 25 and 32 give "Zg",
    // then "==".
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) {
      group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    }
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace base
