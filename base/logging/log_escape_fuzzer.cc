// Whatever comes in, the escaped text is one line of well-formed UTF-8 without control
// characters, within its size limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/logging/log_escape.h"
#include "common/utf_string_conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = base::EscapeForLog(text);
  for (char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      std::abort();
  }
  std::u16string utf16;
  if (!base::UTF8ToUTF16(escaped, &utf16))
    std::abort();
  // The limit, then at most the note on the cut.
  if (escaped.size() > base::kLogTextLimit + 64)
    std::abort();
  // Escaping never shortens: a text kept whole comes out at least as long as it went in.
  const bool cut = escaped.find("...[cut: ") != std::string::npos;
  if (!cut && escaped.size() < text.size())
    std::abort();
  return 0;
}
