/*
 * Implements reading, setting and removing a variable with the POSIX environment calls.
 */
#include <stdlib.h>

#include "testing/scoped_environment_variable.h"

namespace quarn::test {

void SetEnvironmentVariableOrRemove(const std::string& name,
                                    const std::optional<std::string>& value) {
  if (value) {
    // The 1 means overwrite; with 0 an existing value would stay.
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  if (const char* value = getenv(name.c_str())) {
    // Copied into a string, as a later `setenv` may invalidate the pointer.
    return value;
  }
  return std::nullopt;
}

}  // namespace quarn::test
