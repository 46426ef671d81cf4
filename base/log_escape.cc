#include "base/log_escape.h"

#include <cstdint>
#include <cstdio>

#include "base/utf_string_conversions.h"

namespace base {

namespace {

// Characters that are well-formed but move the cursor, reorder what a reader sees, or are
// not seen at all (so that two texts that look the same would differ).
bool IsInvisibleControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) ||      // C1 controls
         c == 0xAD ||                     // soft hyphen
         c == 0x061C ||                   // Arabic letter mark
         c == 0x180E ||                   // Mongolian vowel separator
         (c >= 0x200B && c <= 0x200F) ||  // zero-width characters, direction marks
         c == 0x2028 || c == 0x2029 ||    // line and paragraph separators
         (c >= 0x202A && c <= 0x202E) ||  // bidirectional embeddings and overrides
         (c >= 0x2060 && c <= 0x2064) ||  // word joiner, invisible operators
         (c >= 0x2066 && c <= 0x206F) ||  // bidirectional isolates, deprecated formatting
         c == 0xFEFF ||                   // zero-width no-break space (byte order mark)
         (c >= 0xE0000 && c <= 0xE007F);  // tag characters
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
