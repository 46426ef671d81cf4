#include "base/crypto/secure_random.h"

#include <array>
#include <cstdint>

#include "gtest/gtest.h"

namespace {

TEST(SecureRandomTest, FillsWithFreshBytes) {
  std::array<uint8_t, 32> first{};
  std::array<uint8_t, 32> second{};
  ASSERT_TRUE(base::SecureRandomBytes(first));
  ASSERT_TRUE(base::SecureRandomBytes(second));
  // Two equal 256-bit draws, or an all-zero one, mean the generator is not used at all.
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<uint8_t, 32>{}));
  EXPECT_TRUE(base::SecureRandomBytes({}));
}

}  // namespace
