#pragma once

#include <string_view>

namespace quorvex::logging {

struct CallerName {
  std::string_view namespace_name;  // enclosing namespaces and classes
  std::string_view method;
};

// Splits a compiler's function signature (std::source_location's
// function_name, e.g. "asio::awaitable<void> quorvex::db::Sql::Run(int)")
// into "quorvex::db::Sql" and "Run". Inside a lambda it names the enclosing
// function. The views point into `function_name`.
CallerName SplitFunctionName(std::string_view function_name);

}  // namespace quorvex::logging
