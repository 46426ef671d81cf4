// Feeds any bytes through both conversions: the result is always well-formed, and
// well-formed text comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf_string_conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::u16string utf16;
  const bool utf8_well_formed = base::UTF8ToUTF16(bytes, &utf16);
  std::string back;
  if (!base::UTF16ToUTF8(utf16, &back))
    std::abort();  // the replacement characters are well-formed
  if (utf8_well_formed && back != bytes)
    std::abort();

  // The same bytes as UTF-16 code units.
  const std::u16string units(reinterpret_cast<const char16_t*>(data),
                             reinterpret_cast<const char16_t*>(data) + size / 2);
  std::string utf8;
  const bool utf16_well_formed = base::UTF16ToUTF8(units, &utf8);
  std::u16string units_back;
  if (!base::UTF8ToUTF16(utf8, &units_back))
    std::abort();
  if (utf16_well_formed && units_back != units)
    std::abort();
  return 0;
}
