/*
 * Checks the scanner against spans written out by hand, the identifier rule and quoting, and
 * template filling, including the inputs that filling must refuse.
 */
#include "shared/infrastructure/db/sql_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::shared::infrastructure::database {
namespace {

// A span as "<letter>:<text>": c code, s string, i quoted identifier,
// d dollar-quoted, m comment.
std::vector<std::string> Spans(std::string_view text) {
  // Besides rendering the spans, checks that they follow one another without a gap and together
  // cover the whole text.
  std::vector<std::string> spans;
  SqlScanner scanner(text);
  SqlSpan span;
  std::size_t expected_offset = 0;
  while (scanner.Next(span)) {
    EXPECT_EQ(span.offset, expected_offset) << text;
    expected_offset += span.text.size();
    // Indexed by the enum's value, so the letters must keep the order of SqlPart's members.
    const char* kind = "csidm";
    spans.push_back(std::string(1, kind[static_cast<int>(span.part)]) + ":" +
                    std::string(span.text));
  }
  EXPECT_EQ(expected_offset, text.size()) << text;
  return spans;
}

TEST(SqlScannerTest, CutsTextByTheServersRules) {
  using S = std::vector<std::string>;
  struct Case {
    const char* text;
    S spans;
  };
  // Each case lists its spans in order; "x - -y / *z" shows that a dash or slash apart from its
  // partner stays code, and the empty text yields no span.
  const Case cases[] = {
      {"", {}},
      {"SELECT 1;", {"c:SELECT 1;"}},
      {"a 'it''s' b", {"c:a ", "s:'it''s'", "c: b"}},
      // A backslash escapes only in an E string; E must be a whole word.
      {"E'x\\'y' 'x\\' e'z'",
       {"s:E'x\\'y'", "c: ", "s:'x\\'", "c: ", "s:e'z'"}},
      {"xE'a'", {"c:xE", "s:'a'"}},
      {"1e'a'", {"c:1e", "s:'a'"}},
      {"\"a\"\"b;\" c", {"i:\"a\"\"b;\"", "c: c"}},
      {"$$ a; 'b $$ c", {"d:$$ a; 'b $$", "c: c"}},
      {"$tag$ $$ x $tag$;", {"d:$tag$ $$ x $tag$", "c:;"}},
      {"$_t1$x$_t1$", {"d:$_t1$x$_t1$"}},
      // Not dollar quotes: a parameter, a tag starting with a digit, a "$"
      // inside a word.
      {"$1 $2a$ a$b$c", {"c:$1 $2a$ a$b$c"}},
      {"a -- x; 'y\nb", {"c:a ", "m:-- x; 'y", "c:\nb"}},
      {"/* a /* b */ c */d", {"m:/* a /* b */ c */", "c:d"}},
      {"x - -y / *z", {"c:x - -y / *z"}},
      // Unclosed spans run to the end.
      {"'open", {"s:'open"}},
      {"$q$ open", {"d:$q$ open"}},
      {"/* /* */", {"m:/* /* */"}},
      {"\"open", {"i:\"open"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Spans(c.text), c.spans) << c.text;
  }
}

TEST(SqlTextTest, IdentifierRuleAndQuoting) {
  EXPECT_TRUE(IsPlainIdentifier("key_A9"));
  // The rule allows a leading digit.
  EXPECT_TRUE(IsPlainIdentifier("9a"));
  // Refused are the empty name, a blank, punctuation, a double quote, "$" and two non-ASCII bytes.
  for (const char* name :
       {"", "a b", "a-b", "a\"b", "a.b", "\xc3\xa4", "a;", "a$"}) {
    EXPECT_FALSE(IsPlainIdentifier(name)) << name;
  }
  EXPECT_EQ(QuoteIdentifier("Name"), "\"Name\"");
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  // Quoting accepts the empty name that IsPlainIdentifier refuses.
  EXPECT_EQ(QuoteIdentifier(""), "\"\"");
}

TEST(SqlTextTest, FillsTemplatesWithPlainNamesOnly) {
  const std::vector<std::string_view> keys = {"key_a", "key_b"};
  EXPECT_EQ(FillSqlTemplate("SELECT 1", {}), "SELECT 1");
  // The slot t is used twice, and the text right after a slot, here _index, is copied as it
  // stands.
  EXPECT_EQ(
      FillSqlTemplate("UPDATE {t} AS e SET {set} FROM {t}_index",
                      {{.name = "t", .values = {"entity_1"}},
                       {.name = "set", .values = keys, .item = "{}=v.{}"}}),
      "UPDATE entity_1 AS e SET key_a=v.key_a,key_b=v.key_b FROM "
      "entity_1_index");
  // Both slots get a lead, while only p changes the item and the separator.
  EXPECT_EQ(FillSqlTemplate("(x{k}) (y{p})",
                            {{.name = "k", .values = keys, .lead = ", "},
                             {.name = "p",
                              .values = keys,
                              .item = "@{}",
                              .separator = ", ",
                              .lead = ", "}}),
            "(x, key_a,key_b) (y, @key_a, @key_b)");
  // A slot without values writes nothing, not even its lead.
  EXPECT_EQ(
      FillSqlTemplate("(x{k})", {{.name = "k", .values = {}, .lead = ", "}}),
      "(x)");

  struct Refused {
    const char* text;
    std::string_view value;
  };
  // Each entry fills only slot t: bad values, an empty value, a text naming the absent slot u, and
  // a "{" without its "}".
  const Refused refused[] = {
      {"SELECT * FROM {t}", "a b"},   {"SELECT * FROM {t}", "a;b"},
      {"SELECT * FROM {t}", "a\"b"},  {"SELECT * FROM {t}", ""},
      {"SELECT * FROM {u}", "plain"}, {"SELECT * FROM {t", "plain"},
  };
  for (const Refused& r : refused) {
    // Labels a failure with its text and value.
    SCOPED_TRACE(std::string(r.text) + " / " + std::string(r.value));
    EXPECT_THROW(FillSqlTemplate(r.text, {{.name = "t", .values = {r.value}}}),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database
