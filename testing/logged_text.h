#ifndef TESTING_LOGGED_TEXT_H_
#define TESTING_LOGGED_TEXT_H_

#include <string>

namespace quarn::test {

// How the log shows a plain path or command line (printable text only): its backslashes
// doubled, as the log's escaping does to every outside text.
inline std::string LoggedText(const std::string& text) {
  std::string logged;
  for (char c : text) {
    logged += c;
    if (c == '\\')
      logged += c;
  }
  return logged;
}

}  // namespace quarn::test

#endif  // TESTING_LOGGED_TEXT_H_
