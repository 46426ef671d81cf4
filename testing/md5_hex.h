#ifndef TESTING_MD5_HEX_H_
#define TESTING_MD5_HEX_H_

// Header-only so that the test-support library does not depend on the digest target: the
// programs that include it link it themselves.

#include <string>
#include <string_view>

#include "common/Md5.h"

namespace quarn::test {

// The MD5 of `content` in the form an update answer announces it (32 lower-case hex digits).
inline std::string Md5Hex(std::string_view content) {
  Md5 md5;
  md5.Update(content.data(), content.size());
  return md5.HexDigest();
}

}  // namespace quarn::test

#endif  // TESTING_MD5_HEX_H_
