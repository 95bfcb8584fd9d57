#include "jsonschema/regex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex::jsonschema {
namespace {

TEST(Regex, FollowsEcmaScriptSemantics) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {"^\\d+$", "123", true},
      {"^\\d+$", "\xD9\xA1",
       false},  // Arabic-Indic digit one: \d is ASCII only
      {"^\\w+$", "\xC3\xA9", false},      // é: \w is ASCII only
      {"^\\s$", "\xC2\xA0", true},        // no-break space is ECMA white space
      {"^[\\s]$", "\xEF\xBB\xBF", true},  // so is the byte order mark
      {"^\\S$", "\xC2\xA0", false},
      {"^abc$", "abc\n", false},  // "$" only at the very end
      {"^\\u00e9$", "\xC3\xA9", true},
      {"^\\ud83d\\ude00$", "\xF0\x9F\x98\x80", true},
      {"^\\p{Letter}+$", "\xC3\xA9t\xC3\xA9", true},
      {"^\\p{Lu}$", "a", false},
      {"a[]", "a", false},
      {"^[^]$", "\n", true},
      {"b", "abc", true},  // searches, does not anchor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Regex regex(c.pattern);
    EXPECT_EQ(regex.Search(c.subject) == Regex::Result::kMatch, c.matches)
        << TranslateEcmaPattern(c.pattern);
  }
}

TEST(Regex, InvalidPatternsAndRunawayMatchesAreReported) {
  EXPECT_THROW(Regex("(a"), std::invalid_argument);
  Regex catastrophic("^(a|aa)+$");
  EXPECT_EQ(catastrophic.Search(std::string(200, 'a') + "b"),
            Regex::Result::kLimit);
}

}  // namespace
}  // namespace quorvex::jsonschema
