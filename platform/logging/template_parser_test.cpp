/*
 * Tests the parse, bind and render steps together through Render, which runs all three on one
 * template: a table of templates with arguments and expected text, a check that bound properties
 * keep their names and typed values, and a check that number text ignores the C locale.
 */
#include "platform/logging/template_parser.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/logging/log_event.hpp"

namespace quorvex::logging {
namespace {

struct Rendered {
  std::string text;
  std::vector<Property> properties;
};

// Takes args by value so BindProperties can move out of them; the tokens view text, which the
// caller's literal keeps alive.
Rendered Render(std::string_view text, std::vector<Value> args) {
  const std::vector<TemplateToken> tokens = ParseTemplate(text);
  Rendered r;
  r.properties = BindProperties(tokens, args);
  RenderTemplate(tokens, r.properties, r.text);
  return r;
}

TEST(TemplateTest, RendersTable) {
  struct Case {
    const char* text;
    std::vector<Value> args;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked pattern cases: "#.##" on 0.5 prints "0.50", trims to "0.5", then drops the lone zero to
  // ".5"; "000.0" on -1.25 rounds to "-1.2" and pads the integer after the sign to "-001.2"; "{0}
  // {Name}" is not all digits, so it binds by order.
  const Case cases[] = {
      {"BEGIN {Method}", {"ExecuteAsync"}, "BEGIN ExecuteAsync"},
      {"{A} and {B}", {"x", 2}, "x and 2"},
      {"{A} and {A}", {"x"}, "x and x"},
      {"{0} and {1}", {"a", 2}, "a and 2"},
      {"{1} then {0}", {"a", "b"}, "b then a"},
      {"{0}{0}", {"x"}, "xx"},
      {"Starting {0} Service.", {"VelmoraApi"}, "Starting VelmoraApi Service."},
      {"{0} {Name}", {"a", "b"}, "a b"},  // mixed: bound by order
      {"Body: {@Body}", {"{\"a\":1}"}, "Body: {\"a\":1}"},
      {"Value: {$V}", {7}, "Value: 7"},
      {"{{literal}} {A}", {1}, "{literal} 1"},
      {"}} {{", {}, "} {"},
      {"{{{A}}}", {1}, "{1}"},
      {"missing {A} {B}", {1}, "missing 1 {B}"},
      {"extra {A}", {1, 2}, "extra 1"},
      {"no holes", {5}, "no holes"},
      {"{Bad Name} {A}", {1}, "{Bad Name} 1"},
      {"{}", {1}, "{}"},
      {"a { b", {}, "a { b"},
      {"{A", {1}, "{A"},
      {"a } b", {}, "a } b"},
      {"{A,x}", {1}, "{A,x}"},
      {"{A,5}|", {"ab"}, "   ab|"},
      {"{A,-5}|", {"ab"}, "ab   |"},
      {"{A,2}|", {"abcd"}, "abcd|"},
      {"{A,4}|", {"\xc3\xa9"}, "   \xc3\xa9|"},  // one code point
      {"{A:lj}", {"text"}, "text"},
      {"{V}", {1.5}, "1.5"},
      {"{V}", {0.1}, "0.1"},
      {"{V}", {-2.25}, "-2.25"},
      {"{V}", {1e21}, "1e+21"},
      {"{V}", {nan}, "NaN"},
      {"{V}", {-std::numeric_limits<double>::infinity()}, "-Infinity"},
      {"{V}",
       {std::numeric_limits<std::int64_t>::min()},
       "-9223372036854775808"},
      {"{V}",
       {std::numeric_limits<std::uint64_t>::max()},
       "18446744073709551615"},
      {"{V}", {true}, "true"},
      {"{V}", {nullptr}, "null"},
      {"{Elapsed:0.0000} ms", {1.5}, "1.5000 ms"},
      {"{Elapsed:0.0000} ms", {12.345678}, "12.3457 ms"},
      {"{V:0.00}", {2}, "2.00"},
      {"{V:0.##}", {1.5}, "1.5"},
      {"{V:0.##}", {2.0}, "2"},
      {"{V:#.##}", {0.5}, ".5"},
      {"{V:000}", {7}, "007"},
      {"{V:000.0}", {-1.25}, "-001.2"},
      {"{V:F2}", {3.14159}, "3.14"},
      {"{V:F}", {3}, "3.00"},
      {"{V:D5}", {42}, "00042"},
      {"{V:D5}", {-42}, "-00042"},
      {"{V:X}", {255}, "FF"},
      {"{V:x4}", {255}, "00ff"},
      {"{V:N2}", {1.5}, "1.5"},       // unsupported: default form
      {"{V:0.0}", {"text"}, "text"},  // formats do not apply to text
      {"{V,8:0.00}|", {1.5}, "    1.50|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Render(c.text, c.args).text, c.expected);
  }
}

TEST(TemplateTest, KeepsValuesTypedAsProperties) {
  // Named: A takes 1, B takes 2.5, the repeated A takes nothing, so the third argument becomes
  // "__2".
  const Rendered named = Render("{A} {B} {A}", {1, 2.5, "extra"});
  ASSERT_EQ(named.properties.size(), 3u);
  EXPECT_EQ(named.properties[0], (Property{"A", Value(1)}));
  EXPECT_EQ(named.properties[1].name, "B");
  EXPECT_EQ(named.properties[1].value.as_double(), 2.5);
  EXPECT_EQ(named.properties[2], (Property{"__2", Value("extra")}));

  // Positional: "{1}" takes index 1 under the name "1", and the unused index 0 follows as "__0".
  const Rendered positional = Render("{1}", {"unused", true});
  ASSERT_EQ(positional.properties.size(), 2u);
  EXPECT_EQ(positional.properties[0], (Property{"1", Value(true)}));
  EXPECT_EQ(positional.properties[1], (Property{"__0", Value("unused")}));

  // A hole with no argument makes no property.
  EXPECT_TRUE(Render("{A}", {}).properties.empty());
}

TEST(TemplateTest, NumbersIgnoreTheProcessLocale) {
  // Where a comma-decimal locale is installed, it must change nothing.
  const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
  // Copied into a string because a later setlocale call may overwrite the returned text.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // Stops at the first locale that exists; if none is installed, the check runs in the saved
  // locale.
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  const std::string text = Render("{A} {B:0.00} {C:F1}", {1.5, 2.25, 0.5}).text;
  // Restored before the expectation so the changed locale never outlives the test.
  std::setlocale(LC_ALL, saved.c_str());
  // A locale-aware formatter would write 1,5 or 2,25 here.
  EXPECT_EQ(text, "1.5 2.25 0.5");
}

}  // namespace
}  // namespace quorvex::logging
