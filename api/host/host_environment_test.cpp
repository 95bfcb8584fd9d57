/*
 * Checks the order of precedence WebHostEnvironment applies. A host option beats the variable, and
 * the option name matches in any case. The separate-argument form takes the next argument, the
 * last option wins, and unrelated options leave the variable in charge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/host/host.hpp"

namespace quorvex::api {
namespace {

TEST(HostEnvironmentTest, HostOptionThenVariableThenProduction) {
  const struct {
    std::vector<std::string> args;
    const char* variable;
    std::string environment;
  } cases[] = {
      {{}, nullptr, "Production"},
      {{}, "Development", "Development"},
      {{"--ENVIRONMENT=Production"}, "Development", "Production"},
      {{"--environment=Development"}, nullptr, "Development"},
      {{"--ENVIRONMENT", "Staging"}, "Development", "Staging"},
      {{"--ENVIRONMENT=A", "--ENVIRONMENT=B"}, nullptr, "B"},
      {{"--verbose"}, "Development", "Development"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    EXPECT_EQ(WebHostEnvironment(c.args, c.variable), c.environment);
  }
}

}  // namespace
}  // namespace quorvex::api
