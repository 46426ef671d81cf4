#include "base/logging/log_escape.h"

#include <cstdint>
#include <cstdio>

#include "common/utf_string_conversions.h"

namespace base {

namespace {

// Characters that are well-formed but move the cursor, reorder what a reader sees, or are
// not seen at all (so that two texts that look the same would differ): the C1 controls, the
// line and paragraph separators, every format character (Unicode's category Cf) and the
// other characters that Unicode lets a renderer ignore, as of Unicode 15.
struct InvisibleRange {
  char32_t first;
  char32_t last;
};
constexpr InvisibleRange kInvisible[] = {
    {0x0080, 0x009F},    // C1 controls
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x115F, 0x1160},    // Hangul fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width characters, direction marks
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidirectional isolates, deprecated formatting
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0000, 0xE007F},  // tag characters
    {0xE0100, 0xE01EF},  // variation selectors supplement
};

bool IsInvisibleControl(char32_t c) {
  for (const InvisibleRange& range : kInvisible) {
    if (c < range.first)
      return false;  // the ranges ascend
    if (c <= range.last)
      return true;
  }
  return false;
}

std::string ByteEscape(uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
  return escaped;
}

// The escaped form of one character `piece` of value `code_point`, or of one malformed piece.
std::string EscapeCharacter(std::string_view piece, char32_t code_point, bool well_formed) {
  if (!well_formed) {
    std::string escaped;
    for (char byte : piece)
      escaped += ByteEscape(static_cast<uint8_t>(byte));
    return escaped;
  }
  switch (code_point) {
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (code_point < 0x20 || code_point == 0x7F)
    return ByteEscape(static_cast<uint8_t>(code_point));
  if (IsInvisibleControl(code_point)) {
    char escaped[16];
    std::snprintf(escaped, sizeof(escaped), "\\u{%04X}", static_cast<unsigned>(code_point));
    return escaped;
  }
  return std::string(piece);
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t begin = i;
    char32_t code_point = 0;
    const bool well_formed = ReadUTF8CodePoint(text, &i, &code_point);
    const std::string escaped =
        EscapeCharacter(text.substr(begin, i - begin), code_point, well_formed);
    if (out.size() + escaped.size() > kLogTextLimit) {
      out += "...[cut: " + std::to_string(text.size()) + " bytes in all]";
      return out;
    }
    out += escaped;
  }
  return out;
}

}  // namespace base
