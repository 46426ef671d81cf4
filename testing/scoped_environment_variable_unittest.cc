#include "testing/scoped_environment_variable.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace {

using quarn::test::EnvironmentVariable;
using quarn::test::ScopedEnvironmentVariable;
using quarn::test::SetEnvironmentVariableOrRemove;

constexpr char kName[] = "QUARN_SCOPED_ENVIRONMENT_TEST";

// Whatever the variable was before (unset, empty, a value) and whatever the scoper sets or
// removes, even twice, the variable reads as set inside and as before afterwards.
TEST(ScopedEnvironmentVariableTest, SetsInsideAndRestoresAfter) {
  const std::optional<std::string> values[] = {std::nullopt, "", "before value"};
  for (const std::optional<std::string>& before : values) {
    for (const std::optional<std::string>& inside : values) {
      SCOPED_TRACE(before.value_or("(unset)") + " -> " + inside.value_or("(unset)"));
      SetEnvironmentVariableOrRemove(kName, before);
      {
        ScopedEnvironmentVariable scoped(kName, inside);
        EXPECT_EQ(EnvironmentVariable(kName), inside);
        scoped.Set("changed");
        EXPECT_EQ(EnvironmentVariable(kName), "changed");
      }
      EXPECT_EQ(EnvironmentVariable(kName), before);
    }
  }
  SetEnvironmentVariableOrRemove(kName, std::nullopt);
}

}  // namespace
