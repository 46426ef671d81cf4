#include "HttpClient/implement/TextConvert.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The inputs are zero-terminated texts: whatever follows the first NUL is not part of them.
template <typename Char>
std::basic_string_view<Char> UpToNul(const std::basic_string<Char>& text) {
  const std::basic_string_view<Char> view(text);
  return view.substr(0, view.find(Char{0}));
}

bool IsContinuation(uint8_t byte) {
  return (byte & 0xc0) == 0x80;
}

bool IsUtf8Codeset(const std::string& codeset) {
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

// Converts `text` from `codeset` to UTF-8 with iconv. False when iconv does not know the
// character set or the text is not valid in it (invalid or incomplete sequences).
bool CodesetToUtf8(const std::string& codeset, std::string_view text, std::string& utf8) {
  iconv_t cd = iconv_open("UTF-8", codeset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;

  // Four bytes per input byte cover every character set; E2BIG still grows the buffer for
  // those that expand one byte into several characters.
  std::string buffer(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());  // iconv's prototype; it does not write here
  size_t in_left = text.size();
  size_t used = 0;
  bool ok = true;
  // After the input, one call without input ends a stateful encoding's shift sequence.
  bool flushed = false;
  while (!flushed) {
    char* out = buffer.data() + used;
    size_t out_left = buffer.size() - used;
    const bool flushing = in_left == 0;
    const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &out_left)
                               : iconv(cd, &in, &in_left, &out, &out_left);
    used = buffer.size() - out_left;
    if (rc == static_cast<size_t>(-1)) {
      if (errno != E2BIG) {
        ok = false;  // EILSEQ or EINVAL: not a text of this character set
        break;
      }
      buffer.resize(buffer.size() * 2);
      continue;
    }
    flushed = flushing;
  }
  iconv_close(cd);
  if (!ok)
    return false;
  buffer.resize(used);
  utf8 = std::move(buffer);
  return true;
}

}  // namespace

// The system code page is the character set of the process's LC_CTYPE locale: "UTF-8" in an
// environment locale the program adopted with setlocale, ASCII in the default "C" locale.
bool AnsiToWide(const std::string& in, std::u16string& out) {
  const std::string_view text(in.c_str());  // up to the first NUL
  const std::string codeset = nl_langinfo(CODESET);
  if (IsUtf8Codeset(codeset))
    return Utf8ToWide(std::string(text), out);
  std::string utf8;
  if (!CodesetToUtf8(codeset, text, utf8))
    return false;
  return Utf8ToWide(utf8, out);
}

bool WideToUtf8(const std::u16string& in, std::string& out) {
  const std::u16string_view text = UpToNul(in);
  std::string result;
  result.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xd800 && code <= 0xdbff) {
      if (i + 1 >= text.size() || text[i + 1] < 0xdc00 || text[i + 1] > 0xdfff)
        return false;  // high surrogate without its low half
      code = 0x10000 + ((code - 0xd800) << 10) + (text[i + 1] - 0xdc00u);
      ++i;
    } else if (code >= 0xdc00 && code <= 0xdfff) {
      return false;  // low surrogate without a high one before it
    }
    if (code < 0x80) {
      result += static_cast<char>(code);
    } else if (code < 0x800) {
      result += static_cast<char>(0xc0 | (code >> 6));
      result += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      result += static_cast<char>(0xe0 | (code >> 12));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      result += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      result += static_cast<char>(0xf0 | (code >> 18));
      result += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      result += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  out = std::move(result);
  return true;
}

// Strict UTF-8 (RFC 3629): overlong forms, encoded surrogates, values above U+10FFFF, stray
// continuation bytes and truncated sequences are all refused.
bool Utf8ToWide(const std::string& in, std::u16string& out) {
  const std::string_view text = UpToNul(in);
  std::u16string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length;
    uint32_t code;
    uint32_t minimum;
    if (lead < 0x80) {
      result += static_cast<char16_t>(lead);
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      code = lead & 0x1fu;
      minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      code = lead & 0x0fu;
      minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      code = lead & 0x07u;
      minimum = 0x10000;
    } else {
      return false;  // continuation byte, 0xc0/0xc1 (always overlong) or 0xf5 and above
    }
    if (text.size() - i < length)
      return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t byte = static_cast<uint8_t>(text[i + k]);
      if (!IsContinuation(byte))
        return false;
      code = (code << 6) | (byte & 0x3fu);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
      return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      result += static_cast<char16_t>(0xd800 + (code >> 10));
      result += static_cast<char16_t>(0xdc00 + (code & 0x3ff));
    } else {
      result += static_cast<char16_t>(code);
    }
    i += length;
  }
  out = std::move(result);
  return true;
}
