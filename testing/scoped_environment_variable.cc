/*
 * Remembers a variable's value on construction and puts it back on destruction, leaving the
 * platform's calls to two free functions.
 */
#include "testing/scoped_environment_variable.h"

#include <utility>

namespace quarn::test {

// `previous_` is read through `name_`, which is initialised first; `name` has been moved from by
// then.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(EnvironmentVariable(name_)) {
  Set(value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  SetEnvironmentVariableOrRemove(name_, previous_);
}

void ScopedEnvironmentVariable::Set(const std::optional<std::string>& value) {
  SetEnvironmentVariableOrRemove(name_, value);
}

}  // namespace quarn::test
