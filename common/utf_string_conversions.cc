#include "common/utf_string_conversions.h"

#include <cstdint>

namespace base {

namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

void AppendUTF16(char32_t code_point, std::u16string* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

void AppendUTF8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

bool ReadUTF8CodePoint(std::string_view utf8, size_t* index, char32_t* code_point) {
  size_t i = *index;
  const uint8_t lead = static_cast<uint8_t>(utf8[i]);
  if (lead < 0x80) {
    *code_point = lead;
    *index = i + 1;
    return true;
  }
  // Number of continuation bytes and the range allowed for the first of them; the narrowed
  // ranges exclude overlong forms, surrogates and values above U+10FFFF.
  int continuation = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    value = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    *code_point = kReplacementCharacter;
    *index = i + 1;
    return false;
  }
  size_t next = i + 1;
  for (int k = 0; k < continuation; ++k, ++next) {
    if (next >= utf8.size()) {
      break;
    }
    const uint8_t byte = static_cast<uint8_t>(utf8[next]);
    if (byte < low || byte > high) {
      break;
    }
    value = (value << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  *index = next;
  if (next - i != static_cast<size_t>(continuation) + 1) {
    *code_point = kReplacementCharacter;
    return false;
  }
  *code_point = value;
  return true;
}

bool UTF8ToUTF16(std::string_view utf8, std::u16string* out) {
  out->clear();
  out->reserve(utf8.size());
  bool well_formed = true;
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t code_point = 0;
    if (!ReadUTF8CodePoint(utf8, &i, &code_point))
      well_formed = false;
    AppendUTF16(code_point, out);
  }
  return well_formed;
}

bool UTF16ToUTF8(std::u16string_view utf16, std::string* out) {
  out->clear();
  out->reserve(utf16.size());
  bool well_formed = true;
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      const char32_t code_point =
          0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      AppendUTF8(code_point, out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUTF8(kReplacementCharacter, out);
      well_formed = false;
    } else {
      AppendUTF8(unit, out);
    }
  }
  return well_formed;
}

std::u16string UTF8ToUTF16(std::string_view utf8) {
  std::u16string out;
  UTF8ToUTF16(utf8, &out);
  return out;
}

std::string UTF16ToUTF8(std::u16string_view utf16) {
  std::string out;
  UTF16ToUTF8(utf16, &out);
  return out;
}

}  // namespace base
