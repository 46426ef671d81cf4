#ifndef HTTPCLIENT_IMPLEMENT_TEXTCONVERT_H_
#define HTTPCLIENT_IMPLEMENT_TEXTCONVERT_H_

#include <string>

// Copy with A to Z lower-cased; every other byte unchanged.
std::string ToLowerCopy(const std::string& text);

// Conversions between the system code page ("ANSI": on POSIX the locale's character set),
// UTF-8 and UTF-16. Each returns false on failure (malformed input included) and then
// leaves `out` as it was. The input is taken as zero-terminated: it ends at its first NUL.
bool AnsiToWide(const std::string& in, std::u16string& out);
bool WideToUtf8(const std::u16string& in, std::string& out);
bool AnsiToUtf8(const std::string& in, std::string& out);
bool Utf8ToWide(const std::string& in, std::u16string& out);

#endif  // HTTPCLIENT_IMPLEMENT_TEXTCONVERT_H_
