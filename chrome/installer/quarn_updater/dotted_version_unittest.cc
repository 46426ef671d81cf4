/*
 * Checks the two version functions with tables of cases: first which texts count as dotted decimal
 * versions, then how pairs of versions are ordered. The ordering cases stay within the texts that
 * the first function accepts, as the comparison requires.
 */
#include "chrome/installer/quarn_updater/dotted_version.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(DottedVersionTest, RecognisesOnlyDigitsJoinedBySingleDots) {
  const struct {
    // A std::string rather than a C string, so that the last case can hold a NUL as its second
    // character; a C string would end before it and read as a plain "1".
    std::string text;
    bool dotted;
  } cases[] = {
      {"100", true},       {"2.0.13", true},
      {"0", true},         {"007.1", true},
      {"", false},         {".1", false},
      {"1.", false},       {"1..2", false},
      {"1.2-beta", false}, {" 1", false},
      {"+1", false},       {"1,2", false},
      {"v1.2", false},     {std::string("1\0", 2), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDottedDecimalVersion(c.text), c.dotted) << c.text;
}

TEST(DottedVersionTest, OrdersPartByPartAsNumbers) {
  const struct {
    const char* a;
    const char* b;
    int order;
    const char* why;
  } cases[] = {
      {"100", "100", 0, "equal"},
      {"50", "100", -1, "numbers, not text"},
      {"2.0.0", "100", -1, "first part decides"},
      {"1.10", "1.9", 1, "a part is a number"},
      {"1.2", "1.2.0", 0, "a missing part is 0"},
      {"1.2", "1.2.0.1", -1, "a further non-zero part is newer"},
      {"00100", "99", 1, "leading zeros do not count"},
      {"1.02", "1.2", 0, "leading zeros inside"},
      {"99999999999999999999999", "99999999999999999999998", 1, "longer than any integer"},
      {"18446744073709551616", "1", 1, "past 64 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CompareDottedVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign: "50" against "100" gives -1 and the reverse gives
    // 1.
    EXPECT_EQ(CompareDottedVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
