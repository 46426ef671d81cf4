#include "common/Hex.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(HexTest, Decodes) {
  const struct {
    std::string hex;
    bool ok;
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"", true, {}, "empty"},
      {"000fA5ff", true, {0x00, 0x0F, 0xA5, 0xFF}, "either case"},
      {"abc", false, {}, "odd number of digits"},
      {"0g", false, {}, "not a digit"},
      {"0x12", false, {}, "no prefix"},
      {"12 34", false, {}, "no blanks"},
      {std::string("12\0"
                   "4",
                   4),
       false,
       {},
       "no NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<uint8_t> out = {0x42};
    EXPECT_EQ(HexDecode(c.hex, &out), c.ok);
    EXPECT_EQ(out, c.bytes);
  }
  const std::vector<uint8_t> all = {0x00, 0x7F, 0x80, 0xFF};
  std::vector<uint8_t> back;
  EXPECT_TRUE(HexDecode(HexEncode(all.data(), all.size()), &back));
  EXPECT_EQ(back, all);
}

}  // namespace
