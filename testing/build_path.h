#ifndef TESTING_BUILD_PATH_H_
#define TESTING_BUILD_PATH_H_

#include <string>

namespace quarn::test {

// A path that the build gave a test (a file of the build tree, e.g. from a compile definition
// with $<TARGET_FILE:...>), as this platform's programs open it. Unchanged on POSIX. The
// Windows build runs on a Linux host under Wine, so there a host path ("/work/...") becomes its
// DOS name ("Z:\work\..."); any other path only gets "\" as its separator.
std::string NativeBuildPath(const std::string& path);

}  // namespace quarn::test

#endif  // TESTING_BUILD_PATH_H_
