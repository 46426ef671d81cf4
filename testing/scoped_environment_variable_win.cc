#include <windows.h>

#include "testing/scoped_environment_variable.h"

namespace quarn::test {

// The process's own environment block (not the C runtime's copy): the one that programs
// started with CreateProcess inherit.
void SetEnvironmentVariableOrRemove(const std::string& name,
                                    const std::optional<std::string>& value) {
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (size == 0) {
    return std::nullopt;
  }
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

}  // namespace quarn::test
