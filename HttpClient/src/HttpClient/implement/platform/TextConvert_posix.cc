#include "HttpClient/implement/platform/TextConvert.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/utf_string_conversions.h"

namespace {

// The inputs are zero-terminated texts: whatever follows the first NUL is not part of them.
template <typename Char>
std::basic_string_view<Char> UpToNul(const std::basic_string<Char>& text) {
  const std::basic_string_view<Char> view(text);
  return view.substr(0, view.find(Char{0}));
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

// UTF-8 and UTF-16 go through the one converter of the tree, whose report of malformed input
// makes them as strict as the header promises.
bool WideToUtf8(const std::u16string& in, std::string& out) {
  std::string result;
  if (!base::UTF16ToUTF8(UpToNul(in), &result))
    return false;
  out = std::move(result);
  return true;
}

bool Utf8ToWide(const std::string& in, std::u16string& out) {
  std::u16string result;
  if (!base::UTF8ToUTF16(UpToNul(in), &result))
    return false;
  out = std::move(result);
  return true;
}
