#ifndef HTTPCLIENT_IMPLEMENT_PLATFORM_TEXTCONVERT_H_
#define HTTPCLIENT_IMPLEMENT_PLATFORM_TEXTCONVERT_H_

#include <string>

// Conversions between the system code page ("ANSI": on POSIX the character set of the
// LC_CTYPE locale, so ASCII until the program adopts one with setlocale), UTF-8 and UTF-16.
// UTF-8 and UTF-16 are strict: overlong forms, surrogates encoded in UTF-8 and unpaired
// surrogates in UTF-16 are malformed. Each returns false on failure (malformed input included) and
// then leaves `out` as it was. The input is taken as zero-terminated: it ends at its first NUL.
bool AnsiToWide(const std::string& in, std::u16string& out);
bool WideToUtf8(const std::u16string& in, std::string& out);
bool AnsiToUtf8(const std::string& in, std::string& out);
bool Utf8ToWide(const std::string& in, std::u16string& out);

#endif  // HTTPCLIENT_IMPLEMENT_PLATFORM_TEXTCONVERT_H_
