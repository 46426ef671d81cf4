/*
 * Returns the path as given, since POSIX needs no conversion.
 */
#include "testing/build_path.h"

namespace quarn::test {

std::string NativeBuildPath(const std::string& path) {
  return path;
}

}  // namespace quarn::test
