#include "common/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "common/Hex.h"

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kStreamChunk = 1024;

// Message words are little-endian whatever the host; memcpy keeps unaligned input legal and
// compiles to a plain load.
inline uint32_t LoadLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  if constexpr (std::endian::native == std::endian::big)
    v = __builtin_bswap32(v);
  return v;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big)
    v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof(v));
}

// The four round functions in forms that shorten the dependency chain: F selects with one
// AND instead of two, and G's two terms never share a bit, so they are added separately and
// the term without `b` (the previous step's result) is summed before `b` is known.
#define MD5_F(a, b, c, d, x, s, k)      \
  a += (d ^ (b & (c ^ d))) + (x) + (k); \
  a = std::rotl(a, s) + b
#define MD5_G(a, b, c, d, x, s, k) \
  a += (x) + (k) + (c & ~d);       \
  a += (b & d);                    \
  a = std::rotl(a, s) + b
#define MD5_H(a, b, c, d, x, s, k) \
  a += (b ^ c ^ d) + (x) + (k);    \
  a = std::rotl(a, s) + b
#define MD5_I(a, b, c, d, x, s, k) \
  a += (c ^ (b | ~d)) + (x) + (k); \
  a = std::rotl(a, s) + b

// Hashes `blocks` consecutive 64-byte blocks straight from `data` (no copy).
void ProcessBlocks(uint32_t state[4], const uint8_t* data, size_t blocks) {
  uint32_t a = state[0];
  uint32_t b = state[1];
  uint32_t c = state[2];
  uint32_t d = state[3];
  for (; blocks > 0; --blocks, data += kBlockSize) {
    const uint32_t x0 = LoadLe32(data + 0), x1 = LoadLe32(data + 4), x2 = LoadLe32(data + 8),
                   x3 = LoadLe32(data + 12), x4 = LoadLe32(data + 16), x5 = LoadLe32(data + 20),
                   x6 = LoadLe32(data + 24), x7 = LoadLe32(data + 28), x8 = LoadLe32(data + 32),
                   x9 = LoadLe32(data + 36), x10 = LoadLe32(data + 40), x11 = LoadLe32(data + 44),
                   x12 = LoadLe32(data + 48), x13 = LoadLe32(data + 52), x14 = LoadLe32(data + 56),
                   x15 = LoadLe32(data + 60);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_F(a, b, c, d, x0, 7, 0xd76aa478u);
    MD5_F(d, a, b, c, x1, 12, 0xe8c7b756u);
    MD5_F(c, d, a, b, x2, 17, 0x242070dbu);
    MD5_F(b, c, d, a, x3, 22, 0xc1bdceeeu);
    MD5_F(a, b, c, d, x4, 7, 0xf57c0fafu);
    MD5_F(d, a, b, c, x5, 12, 0x4787c62au);
    MD5_F(c, d, a, b, x6, 17, 0xa8304613u);
    MD5_F(b, c, d, a, x7, 22, 0xfd469501u);
    MD5_F(a, b, c, d, x8, 7, 0x698098d8u);
    MD5_F(d, a, b, c, x9, 12, 0x8b44f7afu);
    MD5_F(c, d, a, b, x10, 17, 0xffff5bb1u);
    MD5_F(b, c, d, a, x11, 22, 0x895cd7beu);
    MD5_F(a, b, c, d, x12, 7, 0x6b901122u);
    MD5_F(d, a, b, c, x13, 12, 0xfd987193u);
    MD5_F(c, d, a, b, x14, 17, 0xa679438eu);
    MD5_F(b, c, d, a, x15, 22, 0x49b40821u);

    MD5_G(a, b, c, d, x1, 5, 0xf61e2562u);
    MD5_G(d, a, b, c, x6, 9, 0xc040b340u);
    MD5_G(c, d, a, b, x11, 14, 0x265e5a51u);
    MD5_G(b, c, d, a, x0, 20, 0xe9b6c7aau);
    MD5_G(a, b, c, d, x5, 5, 0xd62f105du);
    MD5_G(d, a, b, c, x10, 9, 0x02441453u);
    MD5_G(c, d, a, b, x15, 14, 0xd8a1e681u);
    MD5_G(b, c, d, a, x4, 20, 0xe7d3fbc8u);
    MD5_G(a, b, c, d, x9, 5, 0x21e1cde6u);
    MD5_G(d, a, b, c, x14, 9, 0xc33707d6u);
    MD5_G(c, d, a, b, x3, 14, 0xf4d50d87u);
    MD5_G(b, c, d, a, x8, 20, 0x455a14edu);
    MD5_G(a, b, c, d, x13, 5, 0xa9e3e905u);
    MD5_G(d, a, b, c, x2, 9, 0xfcefa3f8u);
    MD5_G(c, d, a, b, x7, 14, 0x676f02d9u);
    MD5_G(b, c, d, a, x12, 20, 0x8d2a4c8au);

    MD5_H(a, b, c, d, x5, 4, 0xfffa3942u);
    MD5_H(d, a, b, c, x8, 11, 0x8771f681u);
    MD5_H(c, d, a, b, x11, 16, 0x6d9d6122u);
    MD5_H(b, c, d, a, x14, 23, 0xfde5380cu);
    MD5_H(a, b, c, d, x1, 4, 0xa4beea44u);
    MD5_H(d, a, b, c, x4, 11, 0x4bdecfa9u);
    MD5_H(c, d, a, b, x7, 16, 0xf6bb4b60u);
    MD5_H(b, c, d, a, x10, 23, 0xbebfbc70u);
    MD5_H(a, b, c, d, x13, 4, 0x289b7ec6u);
    MD5_H(d, a, b, c, x0, 11, 0xeaa127fau);
    MD5_H(c, d, a, b, x3, 16, 0xd4ef3085u);
    MD5_H(b, c, d, a, x6, 23, 0x04881d05u);
    MD5_H(a, b, c, d, x9, 4, 0xd9d4d039u);
    MD5_H(d, a, b, c, x12, 11, 0xe6db99e5u);
    MD5_H(c, d, a, b, x15, 16, 0x1fa27cf8u);
    MD5_H(b, c, d, a, x2, 23, 0xc4ac5665u);

    MD5_I(a, b, c, d, x0, 6, 0xf4292244u);
    MD5_I(d, a, b, c, x7, 10, 0x432aff97u);
    MD5_I(c, d, a, b, x14, 15, 0xab9423a7u);
    MD5_I(b, c, d, a, x5, 21, 0xfc93a039u);
    MD5_I(a, b, c, d, x12, 6, 0x655b59c3u);
    MD5_I(d, a, b, c, x3, 10, 0x8f0ccc92u);
    MD5_I(c, d, a, b, x10, 15, 0xffeff47du);
    MD5_I(b, c, d, a, x1, 21, 0x85845dd1u);
    MD5_I(a, b, c, d, x8, 6, 0x6fa87e4fu);
    MD5_I(d, a, b, c, x15, 10, 0xfe2ce6e0u);
    MD5_I(c, d, a, b, x6, 15, 0xa3014314u);
    MD5_I(b, c, d, a, x13, 21, 0x4e0811a1u);
    MD5_I(a, b, c, d, x4, 6, 0xf7537e82u);
    MD5_I(d, a, b, c, x11, 10, 0xbd3af235u);
    MD5_I(c, d, a, b, x2, 15, 0x2ad7d2bbu);
    MD5_I(b, c, d, a, x9, 21, 0xeb86d391u);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, buffer_{} {}

void Md5::Update(const void* bytes, size_t count) {
  finalized_ = false;
  if (count == 0)
    return;
  const auto* in = static_cast<const uint8_t*>(bytes);
  size_t used = static_cast<size_t>((bit_count_ >> 3) % kBlockSize);
  bit_count_ += static_cast<uint64_t>(count) << 3;

  if (used > 0) {
    const size_t take = std::min(count, kBlockSize - used);
    std::memcpy(buffer_ + used, in, take);
    in += take;
    count -= take;
    used += take;
    if (used < kBlockSize)
      return;
    ProcessBlocks(state_, buffer_, 1);
  }
  const size_t blocks = count / kBlockSize;
  if (blocks > 0) {
    ProcessBlocks(state_, in, blocks);
    in += blocks * kBlockSize;
    count -= blocks * kBlockSize;
  }
  if (count > 0)
    std::memcpy(buffer_, in, count);
}

void Md5::UpdateFromStream(std::istream& stream) {
  if (stream) {
    char chunk[kStreamChunk];
    do {
      stream.read(chunk, sizeof(chunk));
      const std::streamsize got = stream.gcount();
      if (got > 0)
        Update(chunk, static_cast<size_t>(got));
    } while (stream);
  }
  // The caller handed the file over for hashing; it is done with it either way.
  if (auto* file = dynamic_cast<std::filebuf*>(stream.rdbuf()))
    file->close();
}

std::string Md5::HexDigest() {
  const std::array<uint8_t, 16> digest = Digest();
  return HexEncode(digest.data(), digest.size());
}

std::array<uint8_t, 16> Md5::Digest() {
  if (!finalized_)
    Finalize();
  return digest_;
}

// Pads a copy of the running state, so that more Update() calls may still follow.
void Md5::Finalize() {
  uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
  const size_t used = static_cast<size_t>((bit_count_ >> 3) % kBlockSize);
  uint8_t tail[2 * kBlockSize] = {};
  std::memcpy(tail, buffer_, used);
  tail[used] = 0x80;
  const size_t tail_size = used < kBlockSize - 8 ? kBlockSize : 2 * kBlockSize;
  StoreLe32(tail + tail_size - 8, static_cast<uint32_t>(bit_count_));
  StoreLe32(tail + tail_size - 4, static_cast<uint32_t>(bit_count_ >> 32));
  ProcessBlocks(state, tail, tail_size / kBlockSize);
  for (size_t i = 0; i < 4; ++i)
    StoreLe32(digest_.data() + 4 * i, state[i]);
  finalized_ = true;
}
