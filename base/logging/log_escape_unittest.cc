/*
 * Pins the exact output of base::EscapeForLog(). The first test runs a table of inputs, from plain
 * ASCII through control and invisible characters to malformed UTF-8, including neighbours of the
 * escaped ranges that must pass unchanged. The second checks where long text is cut and which
 * length the note reports.
 */
#include "base/logging/log_escape.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(EscapeForLogTest, ShowsWhatCouldForgeOrHide) {
  // Some literals are split after a hex escape, as in "\xC2\x9B" "31m": unsplit, the escape would
  // also take the 3 and the 1 as hex digits.
  const struct {
    // A std::string rather than a char pointer, so that the NUL case keeps all three of its bytes.
    std::string text;
    std::string logged;
    const char* why;
  } cases[] = {
      {"", "", "empty"},
      {"{\"hasUpdate\":true} ~", "{\"hasUpdate\":true} ~", "printable ASCII unchanged"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "well-formed UTF-8 unchanged"},
      {"a\\nb", "a\\\\nb", "a backslash is doubled, so escapes cannot be faked"},
      {"x\n[1:1:0101/000000.000:ERROR:main.cc(1)] forged",
       "x\\n[1:1:0101/000000.000:ERROR:main.cc(1)] forged", "a line feed cannot start a line"},
      {"\r\t", "\\r\\t", "carriage return and tab"},
      {std::string("a\0b", 3), "a\\x00b", "NUL"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F", "terminal escape and DEL"},
      {"\xC2\x9B"
       "31m",
       "\\u{009B}31m", "C1 control (CSI)"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u{2028}\\u{2029}", "line and paragraph separators"},
      {"\xE2\x80\xAEtxt.exe\xE2\x81\xA6", "\\u{202E}txt.exe\\u{2066}", "bidirectional controls"},
      {"a\xE2\x80\x8B"
       "b\xE2\x80\x8C"
       "c\xE2\x80\x8D"
       "d",
       "a\\u{200B}b\\u{200C}c\\u{200D}d", "zero-width space, non-joiner and joiner"},
      {"\xE2\x80\x8E"
       "abc\xE2\x80\x8F",
       "\\u{200E}abc\\u{200F}", "left-to-right and right-to-left marks"},
      {"\xD8\x9C", "\\u{061C}", "Arabic letter mark"},
      {"\xEF\xBB\xBFkey", "\\u{FEFF}key", "byte order mark"},
      {"a\xE2\x81\xA0"
       "b",
       "a\\u{2060}b", "word joiner"},
      {"pay\xC2\xADpal", "pay\\u{00AD}pal", "soft hyphen"},
      {"\xF3\xA0\x80\x81x\xF3\xA0\x81\xBF", "\\u{E0001}x\\u{E007F}",
       "first and last tag characters"},
      {"\xD8\x80\xDC\x8F\xEF\xBF\xB9\xF0\x91\x82\xBD\xF0\x9D\x85\xB3",
       "\\u{0600}\\u{070F}\\u{FFF9}\\u{110BD}\\u{1D173}",
       "other format characters: Arabic number sign, Syriac abbreviation mark, interlinear "
       "annotation, Kaithi number sign, musical format control"},
      {"\xCD\x8F\xE1\x85\x9F\xE3\x85\xA4\xEF\xB8\x8F\xF3\xA0\x84\x80",
       "\\u{034F}\\u{115F}\\u{3164}\\u{FE0F}\\u{E0100}",
       "ignorable characters: grapheme joiner, Hangul fillers, variation selectors"},
      {"\xE2\x80\x8A\xE2\x80\x90\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80",
       "visible neighbours of the ranges pass: U+200A, U+2010, U+2065, U+FEFE, U+E0080"},
      {"\xFF\xC3(", "\\xFF\\xC3(", "malformed bytes shown one by one"},
      {"\xE2\x82", "\\xE2\\x82", "truncated sequence"},
  };
  for (const auto& c : cases) {
    // Adds the reason to a failure message, as all cases share one expectation.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(base::EscapeForLog(c.text), c.logged);
  }
}

TEST(EscapeForLogTest, LongTextIsCutAtACharacterWithItsLength) {
  const std::string limit(base::kLogTextLimit, 'a');
  // Exactly 4096 bytes still fit; only text that would pass the limit is cut.
  EXPECT_EQ(base::EscapeForLog(limit), limit);

  // The note comes on top of the limit, so the result is longer than kLogTextLimit.
  EXPECT_EQ(base::EscapeForLog(limit + "b"), limit + "...[cut: 4097 bytes in all]");

  // The cut never splits an escape or a character: here the euro sign would pass the limit.
  const std::string mixed = std::string(base::kLogTextLimit - 3, 'a') + "\n\xE2\x82\xAC";
  // 4093 letters and the two bytes of the escaped line feed make 4095; the three-byte euro sign
  // would make 4098, so it is left out whole. The note counts the input: 4093 + 1 + 3 = 4097.
  EXPECT_EQ(base::EscapeForLog(mixed),
            std::string(base::kLogTextLimit - 3, 'a') + "\\n...[cut: 4097 bytes in all]");
}

}  // namespace
