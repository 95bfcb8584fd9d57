/*
 * Checks ValidPostgresText against a table of inputs and expected outputs. Valid multibyte text
 * comes back unchanged, NULs are dropped, and invalid runs become U+FFFD replacements.
 */
#include "infrastructure/logging/valid_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::infrastructure::logging {
namespace {

TEST(ValidPostgresTextTest, RepairsWhatPostgresRefuses) {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\0b\0"s, "ab"},
      {"\xFF"s + "x", r + "x"},
      {"\x80\x80", r + r},
      {"\xC3", r},              // truncated at the end
      {"\xE2\x82x", r + "x"},   // truncated before ASCII
      {"\xC0\xAF", r},          // overlong "/"
      {"\xED\xA0\x80", r},      // a surrogate
      {"\xF4\x90\x80\x80", r},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
  };
  // The last case shows the counting rule: 0xF8 is no lead, so it and each of the four following
  // continuation bytes become one replacement apiece, five in all.
  for (const auto& c : cases) {
    EXPECT_EQ(ValidPostgresText(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quorvex::infrastructure::logging
