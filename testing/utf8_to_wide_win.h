#ifndef TESTING_UTF8_TO_WIDE_WIN_H_
#define TESTING_UTF8_TO_WIDE_WIN_H_

#include <string>

namespace quarn::test {

// UTF-8 text as the UTF-16 that the Windows "W" functions take. The test support keeps its
// own, apart from the code under test.
std::wstring Utf8ToWide(const std::string& utf8);

}  // namespace quarn::test

#endif  // TESTING_UTF8_TO_WIDE_WIN_H_
