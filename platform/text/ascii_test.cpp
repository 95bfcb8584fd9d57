/*
 * Tests the ASCII helpers at their edges. Case folding changes only A-Z and a-z, trimming leaves
 * non-ASCII bytes alone, and hex lookup rejects the characters right next to each digit range.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvex::text {
namespace {

TEST(AsciiTest, OnlyAsciiLettersFoldTheirCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // Each of the pairs '[' and '{', and '@' and '`', differs by 32, like an upper- and lowercase
  // letter. They still compare unequal, because folding changes only letters.
  const Case cases[] = {
      {"startsWith", "STARTSWITH", true},
      {"", "", true},
      {"az", "AZ", true},
      // Neighbours of the letters and non-ASCII bytes stay as they are.
      {"[", "{", false},
      {"@", "`", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"asc", "as", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
}

TEST(AsciiTest, TrimAndLower) {
  EXPECT_EQ(TrimAsciiSpace(" \t\v\f\r\na b\n "), "a b");
  // The non-ASCII bytes after the blank are kept, since IsAsciiSpace matches only ASCII blanks.
  EXPECT_EQ(TrimAsciiSpace(" \xC2\xA0"), "\xC2\xA0");
  EXPECT_EQ(TrimIf("--a-", [](char c) { return c == '-'; }), "a");
  EXPECT_EQ(TrimEndIf("--a-", [](char c) { return c == '-'; }), "--a");
  EXPECT_EQ(AsciiLowered("Key_\xC3\x89Z"), "key_\xC3\x89z");
  EXPECT_EQ(AsciiUpper('q'), 'Q');
  EXPECT_EQ(AsciiUpper('{'), '{');
}

TEST(AsciiTest, HexDigitValues) {
  struct Case {
    char c;
    int value;
  };
  // The rejected characters sit just before and just after each accepted range, plus 'x', blank,
  // NUL and a high byte.
  const Case cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},    {'A', 10}, {'F', 15},
      {'/', -1}, {':', -1}, {'`', -1},  {'g', -1},    {'@', -1}, {'G', -1},
      {'x', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.c));
    EXPECT_EQ(HexDigitValue(c.c), c.value);
  }
}

}  // namespace
}  // namespace quorvex::text
