#ifndef BASE_LOGGING_LOG_ESCAPE_H_
#define BASE_LOGGING_LOG_ESCAPE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// How much of one outside text a log line shows, in bytes of escaped text.
inline constexpr size_t kLogTextLimit = 4096;

// Makes text that came from outside (the network, a file) safe to put into one log line: it
// can neither end the line nor hide anything. Printable ASCII and well-formed UTF-8 pass
// unchanged; a backslash is doubled; tab, line feed and carriage return become \t \n \r,
// every other ASCII control character and every byte of malformed UTF-8 becomes \xNN, and
// the C1 controls, the line and paragraph separators, every format character (among them the
// bidirectional ones, U+00AD, U+061C, U+200B to U+200F, U+FEFF and the tag characters) and
// the other characters that Unicode lets a renderer ignore (variation selectors, Hangul
// fillers, U+034F), as of Unicode 15, become \u{NNNN} (four or five hex digits). Text from
// the caller (switch values, paths) is logged
// the same way. When the escaped text would pass kLogTextLimit bytes it is cut
// at a character and "...[cut: N bytes in all]" follows, N being the length of `text`.
std::string EscapeForLog(std::string_view text);

}  // namespace base

#endif  // BASE_LOGGING_LOG_ESCAPE_H_
