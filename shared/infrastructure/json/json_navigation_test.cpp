/*
 * Checks the JSON navigation helpers against parsed documents, mostly through tables of cases
 * whose results are compared as written JSON text. The property search is tested for depth-first
 * order, for independent enumerations, for stopping early, and on a very deep value. The path
 * helpers are tested for splitting, missing or null steps, wrong kinds, empty name lists and exact
 * failure messages, and the kind names for every kind.
 */
#include "shared/infrastructure/json/json_navigation.hpp"

#include <gtest/gtest.h>

#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using exceptions::InvalidOperationError;
using exceptions::KeyNotFoundError;

// Proves that range-for and the standard range algorithms accept the begin/default-sentinel pair.
static_assert(std::ranges::input_range<PropertyMatches>);

// Collects each match as written JSON so cases compare plain strings rather than value trees.
std::vector<std::string> Matches(std::string_view text, std::string_view name) {
  const json::Value value = json::Parse(text);
  std::vector<std::string> found;
  for (const json::Value& match : FindPropertiesByName(value, name)) {
    found.push_back(json::Write(match));
  }
  return found;
}

TEST(FindPropertiesByNameTest, FindsEveryMatchDepthFirstInOrder) {
  struct Case {
    const char* json;
    const char* name;
    std::vector<std::string> found;
  };
  // Each case lists the expected matches in the exact order the iterator must yield them, so a
  // change in traversal order fails here.
  const Case cases[] = {
      {R"({"$ref":"a","x":{"$ref":"b"},"y":[{"$ref":"c"}]})",
       "$ref",
       {R"("a")", R"("b")", R"("c")"}},
      // The outer value first, then the one nested in it.
      {R"({"k":{"k":1,"z":2}})", "k", {R"({"k":1,"z":2})", "1"}},
      // Arrays of arrays, duplicates kept, exact case, escapes undone.
      {R"([[{"a":1}],{"a":2,"a":3},{"A":4},{"\u0061":5}])",
       "a",
       {"1", "2", "3", "5"}},
      {R"({"a":{"b":[]}})", "missing", {}},
      {R"("a")", "a", {}},
      {"[]", "a", {}},
  };
  for (const Case& c : cases) {
    // Tags any failure with the input document, since one test covers all cases.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Matches(c.json, c.name), c.found);
  }
}

// Keeps an iterator alive across a complete second enumeration, showing that each iterator owns
// its own stack and that stopping early leaves nothing to clean up.
TEST(FindPropertiesByNameTest, EachEnumerationStartsAfreshAndStopsEarly) {
  const json::Value value = json::Parse(R"({"a":1,"b":{"a":2}})");
  const PropertyMatches matches = FindPropertiesByName(value, "a");
  auto it = matches.begin();
  ASSERT_FALSE(it == matches.end());
  EXPECT_EQ(json::Write(*it), "1");
  // A second enumeration is independent of the first.
  std::vector<std::string> all;
  for (const json::Value& v : matches) all.push_back(json::Write(v));
  EXPECT_EQ(all, (std::vector<std::string>{"1", "2"}));
  // The first iterator continues from where it stopped, unaffected by the loop above.
  ++it;
  EXPECT_EQ(json::Write(*it), "2");
  ++it;
  EXPECT_TRUE(it == matches.end());
}

TEST(FindPropertiesByNameTest, DeepValuesDoNotOverflowTheStack) {
  json::Value value = json::Value::MakeObject();
  value.Add("x", json::Value(1));
  // Builds 200000 wrappers around the innermost {"x":1}. Each level's "x" is both a match and a
  // container, giving 200001 matches.
  for (int i = 0; i < 200000; ++i) {
    json::Value outer = json::Value::MakeObject();
    outer.Add("x", std::move(value));
    value = std::move(outer);
  }
  std::size_t count = 0;
  for (const json::Value& v : FindPropertiesByName(value, "x")) {
    (void)v;
    ++count;
  }
  EXPECT_EQ(count, 200001u);
  // Tear the value down level by level: its own destructor recurses.
  while (value.is_object()) {
    json::Value inner = std::move(value.as_object().front().value);
    value = std::move(inner);
  }
}

TEST(SplitPathTest, DropsTheRootIndicatorAndKeepsEmptyNames) {
  struct Case {
    const char* path;
    std::vector<std::string> names;
  };
  // The expected names pin the edge cases: only a leading "$." is stripped, empty pieces survive,
  // and brackets are not parsed.
  const Case cases[] = {
      {"$.customer.id", {"customer", "id"}},
      {"customer.id", {"customer", "id"}},
      {"$.", {""}},
      {"$", {"$"}},
      {"$.a..b", {"a", "", "b"}},
      {"items[*].code", {"items[*]", "code"}},
      {"", {""}},
      {"a.", {"a", ""}},
      {"$.$.a", {"$", "a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkipRootIndicatorAndSplitPath(c.path), c.names) << c.path;
  }
}

TEST(FindNodesByPathTest, MissingOrNullGivesNothing) {
  json::Value node = json::Parse(R"({"a":{"b":{"c":5},"n":null},"s":"t"})");
  const std::vector<std::string> abc = {"a", "b", "c"};
  const auto found = FindNodesByPath(node, abc);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(json::Write(*found[0]), "5");
  // The result is the node itself, editable in place.
  *found[0] = json::Value(6);
  EXPECT_EQ(json::Write(node), R"({"a":{"b":{"c":6},"n":null},"s":"t"})");

  // The last path stops at the null "n" before stepping into it, so it gives an empty result
  // instead of a wrong-kind error.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"a", "n"},
        {"a", "x", "y"},
        {"zz"},
        {"a", "n", "deeper"}}) {
    EXPECT_TRUE(FindNodesByPath(node, names).empty());
  }
  const std::vector<std::string> into_string = {"s", "x"};
  // "s" is a string, and stepping into it is a wrong-kind error rather than a miss.
  EXPECT_THROW(FindNodesByPath(node, into_string), InvalidOperationError);
  EXPECT_THROW(FindNodesByPath(node, {}), std::out_of_range);
}

TEST(FindElementsByPathTest, DescendsAndFailsOnMissingProperties) {
  const json::Value value =
      json::Parse(R"({"first":{"second":[1,2]},"n":null,"arr":[]})");
  const std::vector<std::string> two = {"first", "second"};
  const auto found = FindElementsByPath(value, two);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(json::Write(*found[0]), "[1,2]");
  const std::vector<std::string> null_leaf = {"n"};
  // Unlike FindNodesByPath, a null final value is returned as a value.
  EXPECT_TRUE(FindElementsByPath(value, null_leaf)[0]->is_null());

  const std::vector<std::string> missing = {"first", "third"};
  try {
    FindElementsByPath(value, missing);
    ADD_FAILURE() << "no failure";
  } catch (const KeyNotFoundError& e) {
    // The missing-key message does not name the key.
    EXPECT_STREQ(e.what(), "The given key was not present in the dictionary.");
  }
  const std::vector<std::string> into_array = {"arr", "x"};
  try {
    FindElementsByPath(value, into_array);
    ADD_FAILURE() << "no failure";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(),
                 "The operation needs a JSON value of kind 'Object', but the "
                 "value is of kind 'Array'.");
  }
  // An empty braced list binds to an empty span of names.
  EXPECT_THROW(FindElementsByPath(value, {}), std::out_of_range);
}

TEST(ValueKindNameTest, NamesEveryKind) {
  EXPECT_EQ(ValueKindName(json::Value()), "Undefined");
  EXPECT_EQ(ValueKindName(json::Value(nullptr)), "Null");
  // Booleans are named by value, not as one boolean kind.
  EXPECT_EQ(ValueKindName(json::Value(true)), "True");
  EXPECT_EQ(ValueKindName(json::Value(false)), "False");
  EXPECT_EQ(ValueKindName(json::Value(1)), "Number");
  EXPECT_EQ(ValueKindName(json::Value("s")), "String");
  EXPECT_EQ(ValueKindName(json::Value::MakeArray()), "Array");
  EXPECT_EQ(ValueKindName(json::Value::MakeObject()), "Object");
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::extensions
