/*
 * Checks the VALUES search against a table of texts and the comma splitting of tuples, including a
 * group that is rejected and a split that cuts an item in two.
 */
#include "shared/infrastructure/db/values_tuple.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::shared::infrastructure::database {
namespace {

TEST(ValuesTupleTest, FindsTheFirstTupleAfterValues) {
  struct Case {
    const char* text;
    const char* tuple;  // nullptr: none
  };
  // Covers letter case, a newline and tab before the group, a VALUES inside a FROM, an empty
  // group, a missing group and an unclosed one.
  const Case cases[] = {
      {"INSERT INTO t (a, b, c) VALUES (@a, @b, now())", "(@a, @b, now())"},
      {"insert into t values\n\t(@a,lower(@b))", "(@a,lower(@b))"},
      {"UPDATE t SET x = v.x FROM (VALUES (@id1, @x1)) AS v(id, x)",
       "(@id1, @x1)"},
      // Parentheses nest one level only: the first VALUES is passed over.
      {"VALUES (f(g(1))) ; VALUES (@a)", "(@a)"},
      {"Values()", "()"},
      {"INSERT INTO t VALUES @a", nullptr},
      {"INSERT INTO t VALUES (@a", nullptr},
      {"SELECT 1", nullptr},
  };
  // SCOPED_TRACE names the failing text in each report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto tuple = GetValuesFromInsert(c.text);
    if (c.tuple == nullptr) {
      EXPECT_FALSE(tuple.has_value());
    } else {
      ASSERT_TRUE(tuple.has_value());
      EXPECT_EQ(*tuple, c.tuple);
    }
  }
}

TEST(ValuesTupleTest, SplitsItemsAtEveryComma) {
  EXPECT_EQ(GetParameters("(@a, @b ,now())"),
            (std::vector<std::string>{"@a", "@b", "now()"}));
  // A comma inside a call splits it too, and the outer spaces are trimmed from both halves.
  EXPECT_EQ(GetParameters("( f(1,2) )"),
            (std::vector<std::string>{"f(1", "2)"}));
  EXPECT_EQ(GetParameters("()"), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database
