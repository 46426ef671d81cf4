#ifndef TESTING_SCOPED_ENVIRONMENT_VARIABLE_H_
#define TESTING_SCOPED_ENVIRONMENT_VARIABLE_H_

#include <optional>
#include <string>

namespace quarn::test {

// Sets one variable of this process's environment (which the programs it starts inherit),
// or removes it with std::nullopt, for the object's lifetime; afterwards the variable is as
// it was before. The environment is process-wide: use it on the test's main thread.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  // Changes the value again; the destructor still restores the one from before the object.
  void Set(const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The variable's value, std::nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Sets the variable, or removes it when `value` is std::nullopt.
void SetEnvironmentVariableOrRemove(const std::string& name,
                                    const std::optional<std::string>& value);

}  // namespace quarn::test

#endif  // TESTING_SCOPED_ENVIRONMENT_VARIABLE_H_
