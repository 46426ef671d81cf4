#include "HttpClient/implement/upload/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The textbook bit-by-bit form, as a reference for the table-driven one.
uint32_t BitwiseCrc32(const std::string& data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    c ^= byte;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

struct Vector {
  const char* input;
  uint32_t crc;
};

// Check values of CRC-32/ISO-HDLC, the one zlib computes.
constexpr Vector kVectors[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"abc", 0x352441C2u},
    {"123456789", 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
};

TEST(Crc32Test, KnownVectors) {
  for (const Vector& v : kVectors) {
    const std::string input = v.input;
    EXPECT_EQ(Crc32(0, input.data(), input.size()), v.crc) << "input: \"" << input << "\"";
  }
}

TEST(Crc32Test, MatchesBitwiseFormAndPiecesCombine) {
  std::mt19937 random(20231213);
  // Lengths around the eight-byte stride, and a whole 32 KiB chunk.
  for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 32768u}) {
    std::string data(length, '\0');
    for (char& c : data)
      c = static_cast<char>(random());
    const uint32_t whole = Crc32(0, data.data(), data.size());
    EXPECT_EQ(whole, BitwiseCrc32(data)) << "length " << length;
    const size_t cut = length / 3;
    const uint32_t first = Crc32(0, data.data(), cut);
    EXPECT_EQ(Crc32(first, data.data() + cut, length - cut), whole) << "length " << length;
  }
}

}  // namespace
