/*
 * Tests which "@name" occurrences BindPlaceholders and BindStatements turn into "$n", how
 * parameters are numbered and sent, and when a shared name is refused. It also checks that the
 * per-thread scan cache never carries one call's parameters into another. Each case table is
 * checked in a loop, with SCOPED_TRACE naming the failing text.
 */
#include "shared/infrastructure/db/placeholders.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex::shared::infrastructure::database {
namespace {

TEST(PlaceholdersTest, RewritesNamesOutsideLiteralsAndComments) {
  // @unused is never named, so it is never sent. @e.entity_id2 shows that a dot belongs to the
  // name.
  std::vector<Parameter> parameters = {
      Parameter("@a", 1),
      Parameter("@e.entity_id2", std::string("x"), ParameterType::kText),
      Parameter("@unused", true),
  };
  struct Case {
    const char* text;
    const char* bound;
    std::size_t sent;
  };
  const Case cases[] = {
      {"SELECT @a, @a + 1", "SELECT $1, $1 + 1", 1},
      {"WHERE e.entity_id > @e.entity_id2 AND x = @a",
       "WHERE e.entity_id > $1 AND x = $2", 2},
      {"SELECT '@a', \"@a\", E'\\'@a', $$ @a $$, $t$@a$t$ -- @a\n, @a",
       "SELECT '@a', \"@a\", E'\\'@a', $$ @a $$, $t$@a$t$ -- @a\n, $1", 1},
      {"SELECT /* @a /* nested */ @a */ @a",
       "SELECT /* @a /* nested */ @a */ $1", 1},
      // Names no parameter carries stay: they may be the @ operator.
      {"SELECT @b, x @> y, @ -5, $1", "SELECT @b, x @> y, @ -5, $1", 0},
      {"SELECT it's", "SELECT it's", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pg::Query query = BindPlaceholders(c.text, parameters, {});
    EXPECT_EQ(query.text, c.bound);
    EXPECT_EQ(query.values.size(), c.sent);
    EXPECT_EQ(query.types.size(), c.sent);
  }
  pg::Query query =
      BindPlaceholders("SELECT @e.entity_id2, @a", parameters, {});
  // Types follow first appearance in the text, not parameter order: text, then integer.
  EXPECT_EQ(query.types, (std::vector<pg::Oid>{25, 23}));
  EXPECT_EQ(query.values, (std::vector<std::optional<std::string>>{"x", "1"}));
}

TEST(PlaceholdersTest, AmbiguousNameIsRefused) {
  std::vector<Parameter> parameters = {Parameter("@k10", 1),
                                       Parameter("@k10", 2)};
  try {
    // Two parameters carry @k10 but the text names it once, so they cannot be paired.
    BindPlaceholders("SELECT @k10", parameters, {});
    ADD_FAILURE() << "bound";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "The placeholder @k10 is carried by 2 parameters but named 1 "
              "times in one command, so it cannot be bound.");
  }
  // Placed by position, the same names bind each to its own parameter.
  std::vector<PositionalPlaceholder> positional = {{8, 4, 1}, {13, 4, 0}};
  pg::Query query =
      BindPlaceholders("VALUES (@k10,@k10)", parameters, positional);
  EXPECT_EQ(query.text, "VALUES ($1,$2)");
  EXPECT_EQ(query.values, (std::vector<std::optional<std::string>>{"2", "1"}));
}

TEST(PlaceholdersTest, NamesStartingWithADigitAreBound) {
  std::vector<Parameter> parameters = {Parameter("@12", 5),
                                       Parameter("@2fa3", 7)};
  // No parameter carries @13, so it is copied as it stands.
  pg::Query query = BindPlaceholders("WHERE a = @12 AND b = @2fa3 AND c = @13",
                                     parameters, {});
  EXPECT_EQ(query.text, "WHERE a = $1 AND b = $2 AND c = @13");
  EXPECT_EQ(query.values, (std::vector<std::optional<std::string>>{"5", "7"}));
}

TEST(PlaceholdersTest, AlikeNamesBindInTextOrder) {
  // Condition 11 of "a" and condition 1 of "a1" both read "@a11".
  std::vector<Parameter> parameters = {
      Parameter("@a11", 1), Parameter("@b2", 2), Parameter("@a11", 3)};
  // The first @a11 binds the first parameter of that name (1) and the second the next (3). The
  // quoted '@a11' is not counted.
  pg::Query query = BindPlaceholders(
      "WHERE a = @a11 AND b = @b2 AND a1 = @a11 AND '@a11' = b", parameters,
      {});
  EXPECT_EQ(query.text, "WHERE a = $1 AND b = $2 AND a1 = $3 AND '@a11' = b");
  EXPECT_EQ(query.values,
            (std::vector<std::optional<std::string>>{"1", "2", "3"}));
  // Three occurrences for two carriers are refused.
  EXPECT_THROW(BindPlaceholders("WHERE a = @a11 OR b = @a11 OR c = @a11",
                                parameters, {}),
               std::invalid_argument);
}

// The scan of a text is kept between calls; what binds depends on each
// call's parameters alone.
TEST(PlaceholdersTest, OneTextBindsEachCallsOwnParameters) {
  // The ';' inside the literal does not split the command, so there are two statements.
  const std::string text = "SELECT @a, @b; SELECT ';', @b";
  struct Case {
    std::vector<Parameter> parameters;
    std::vector<std::string> texts;
    std::vector<std::vector<std::optional<std::string>>> values;
  };
  // Each statement numbers from $1, so @b is $2 in the first statement and $1 in the second. Two
  // @b carriers are split across the statements: 4 goes to the first and 5 to the second.
  const Case cases[] = {
      {{Parameter("@a", 1)}, {"SELECT $1, @b", "SELECT ';', @b"}, {{"1"}, {}}},
      {{Parameter("@b", 2), Parameter("@a", 3)},
       {"SELECT $1, $2", "SELECT ';', $1"},
       {{"3", "2"}, {"2"}}},
      {{Parameter("@b", 4), Parameter("@b", 5)},
       {"SELECT @a, $1", "SELECT ';', $1"},
       {{"4"}, {"5"}}},
      {{}, {"SELECT @a, @b", "SELECT ';', @b"}, {{}, {}}},
  };
  // The second round finds the scan already kept and must give the same results.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const std::vector<pg::Query> queries =
          BindStatements(text, c.parameters, {});
      ASSERT_EQ(queries.size(), 2u);
      for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].text, c.texts[i]);
        EXPECT_EQ(queries[i].values, c.values[i]);
      }
    }
    // Three @b carriers for two occurrences throw in both rounds, so the kept scan does not skip
    // the check.
    EXPECT_THROW(BindStatements(text,
                                {Parameter("@b", 1), Parameter("@b", 2),
                                 Parameter("@b", 3)},
                                {}),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database
