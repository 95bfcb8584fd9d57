/*
 * Table-driven check of SplitFunctionName across signature shapes: nested template return types,
 * free functions, lambdas, a [with ...] suffix, an anonymous namespace, operator names,
 * parentheses inside a template return type, static and virtual, and the empty string.
 */
#include "platform/logging/caller_info.hpp"

#include <gtest/gtest.h>

namespace quorvex::logging {
namespace {

TEST(CallerInfoTest, SplitsFunctionNames) {
  struct Case {
    const char* function_name;
    const char* namespace_name;
    const char* method;
  };
  // The lambda case expects the enclosing F because the name is cut at the first top-level '('.
  const Case cases[] = {
      {"void quorvex::db::Sql::Run(int)", "quorvex::db::Sql", "Run"},
      {"asio::awaitable<std::vector<int, std::allocator<int> > > "
       "quorvex::repo::Repo::GetAsync(const quorvex::Get&) const",
       "quorvex::repo::Repo", "GetAsync"},
      {"int main()", "", "main"},
      {"quorvex::X::F()::<lambda(int)>", "quorvex::X", "F"},
      {"void quorvex::T<A, B>::M(U) [with U = int; A = char; B = long int]",
       "quorvex::T<A, B>", "M"},
      {"virtual void quorvex::{anonymous}::Foo_Test::TestBody()",
       "quorvex::{anonymous}::Foo_Test", "TestBody"},
      {"bool quorvex::X::operator<(const quorvex::X&) const", "quorvex::X",
       "operator<"},
      {"auto quorvex::X::operator()(int) const", "quorvex::X", "operator()"},
      {"std::function<void(int)> quorvex::Make()", "quorvex", "Make"},
      {"static std::string quorvex::Uuid::ToString()", "quorvex::Uuid",
       "ToString"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Tags each failure with the signature under test, since every case runs in one loop.
    SCOPED_TRACE(c.function_name);
    const CallerName name = SplitFunctionName(c.function_name);
    EXPECT_EQ(name.namespace_name, c.namespace_name);
    EXPECT_EQ(name.method, c.method);
  }
}

}  // namespace
}  // namespace quorvex::logging
