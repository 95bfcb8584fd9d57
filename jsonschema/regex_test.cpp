#include "jsonschema/regex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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
      // Anchored runs of ASCII classes, matched without the engine, and
      // near misses that the engine decides.
      {"^[A-Z]{3}-[0-9]{6}$", "ABC-123456", true},
      {"^[A-Z]{3}-[0-9]{6}$", "ABC-12345", false},
      {"^[A-Z]{3}-[0-9]{6}$", "ABC-1234567", false},
      {"^[A-Z]{3}-[0-9]{6}$", "ABC-12345Ù¡", false},
      {"^x-[a-z]{2,20}$", "x-ab", true},
      {"^x-[a-z]{2,20}$", "x-a", false},
      {"^x-[a-z]{2,20}$", "x-abcdefghijklmnopqrstu", false},
      {"^#[0-9a-f]{6}$", "#00ff7A", false},
      {"^\\d+\\.\\d*$", "12.", true},
      {"^[-a]?b+$", "-bb", true},
      {"^[a-]?b+$", "b", true},
      {"^[a-z]*[a-z]$", "ab", true},    // overlapping: backtracks
      {"^[a-z]*-?[a-z]$", "ab", true},  // so does this
      {"^a{2,}$", "aaaa", true},
      {"^a{2,}$", "a", false},
      {"^ab$", "ab\n", false},
      {"^x-[a-z]{2,20}$", "x-a1", false},
      {"^[a-z]+-[0-9]{2}$", "ab-12", true},
      {"^[a-z]+-[0-9]{2}$", "-12", false},
      {"^[a-z]+-[0-9]{2}$", "ab-1x", false},
      {"^[a-z]+-[0-9]{2}$", "aB-12", false},
      {"^a[0-9]{0,3}b$", "ab", true},
      {"^a[0-9]{0,3}b$", "a123b", true},
      {"^a[0-9]{0,3}b$", "a1234b", false},
      // Groups of alternatives are spelt out into runs, any of which may
      // match.
      {"^(0|[1-9][0-9]{0,8})\\.[0-9]{2}$", "0.50", true},
      {"^(0|[1-9][0-9]{0,8})\\.[0-9]{2}$", "00.50", false},
      {"^(0|[1-9][0-9]{0,8})\\.[0-9]{2}$", "123456789.00", true},
      {"^(0|[1-9][0-9]{0,8})\\.[0-9]{2}$", "1234567890.00", false},
      {"^(0|[1-9][0-9]{0,8})\\.[0-9]{2}$", "10.5", false},
      {"^[0-9]{8}([0-9]{4,6})?$", "12345678", true},
      {"^[0-9]{8}([0-9]{4,6})?$", "123456789", false},
      {"^[0-9]{8}([0-9]{4,6})?$", "12345678901234", true},
      {"^[0-9]{8}([0-9]{4,6})?$", "123456789012345", false},
      {"^(?:ab|a)b$", "ab", true},
      {"^(?:ab|a)b$", "abb", true},
      {"^(a|b)?c$", "c", true},
      {"^(a|b)?c$", "abc", false},
      {"^(a)?$", "", true},
      {"^([a-z]+|x)?[a-z]$", "ab", true},  // overlapping: the engine decides
      {"^(ab)+$", "abab", true},
      {"^(a|(b))$", "b", true},
      {"^(a|b)??c$", "bc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Regex regex(c.pattern);
    EXPECT_EQ(regex.Search(c.subject) == Regex::Result::kMatch, c.matches)
        << TranslateEcmaPattern(c.pattern);
  }
}

// Unanchored fixed runs are searched without the engine; wrapped in a group
// the same pattern goes to the engine, which must agree on every subject.
TEST(Regex, SearchedRunsAgreeWithTheEngine) {
  const char* patterns[] = {"f.o",     "x",    "[0-9]{3}", "a\\.b",
                            "\\d{2}-", "f.o.", "..",       "[a-c]x{2}"};
  const char* subjects[] = {"",           "foo",  "xfzo",  "f\no", "f\ro",
                            "f\to",       "fo",
                            "f\xC3\xA9o",  // one character between f and o
                            "\xC3\xA9x",  "12",   "a1234", "a.b",  "axb",
                            "x12-",       "\n\n", "bxx",   "abx"};
  for (const char* pattern : patterns) {
    Regex fast(pattern);
    Regex engine(std::string("(?:") + pattern + ")");
    for (const char* subject : subjects) {
      EXPECT_EQ(fast.Search(subject), engine.Search(subject))
          << pattern << " on \"" << subject << "\"";
    }
  }
  EXPECT_EQ(Regex("f.o").Search("xfoo"), Regex::Result::kMatch);
  EXPECT_EQ(Regex("f.o").Search("f\no"), Regex::Result::kNoMatch);
}

TEST(Regex, InvalidPatternsAndRunawayMatchesAreReported) {
  EXPECT_THROW(Regex("(a"), std::invalid_argument);
  Regex catastrophic("^(a|aa)+$");
  EXPECT_EQ(catastrophic.Search(std::string(200, 'a') + "b"),
            Regex::Result::kLimit);
}

}  // namespace
}  // namespace quorvex::jsonschema
