/*
 * Tests the JSON text that entity keys and filters are stored as. WriteKeys and WriteFilters
 * always emit every member in a fixed order, even when it is empty or null. ReadKeys and
 * ReadFilters match member names case-sensitively, skip unknown members, and treat a missing or
 * null value as empty. An element or member of the wrong JSON type throws json::ParseError. Each
 * written vector must parse back equal.
 */
#include "infrastructure/repositories/entity_definition_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityFilter;
using domains::entities::EntityKey;

TEST(EntityDefinitionJsonTest, WritesTheFixedMembersInOrder) {
  // The last key has an empty name and no paths, yet still writes all three members. The quote
  // inside the second path comes out escaped as \".
  const std::vector<EntityKey> keys = {{"Code", {"$.code"}, true},
                                       {"Pair", {"$.a", "$.b\"q"}, false},
                                       {"", {}, false}};
  EXPECT_EQ(
      WriteKeys(keys),
      R"([{"name":"Code","propertyPaths":["$.code"],"unique":true},)"
      R"({"name":"Pair","propertyPaths":["$.a","$.b\"q"],"unique":false},)"
      R"({"name":"","propertyPaths":[],"unique":false}])");
  EXPECT_EQ(WriteKeys({}), "[]");
  const std::vector<EntityFilter> filters = {{"city", "$.address.city"}};
  EXPECT_EQ(WriteFilters(filters),
            R"([{"name":"city","propertyPath":"$.address.city"}])");
  EXPECT_EQ(WriteFilters({}), "[]");

  // Round trip: writing and then parsing must give back equal vectors.
  EXPECT_EQ(ReadKeys(json::Parse(WriteKeys(keys))), keys);
  EXPECT_EQ(ReadFilters(json::Parse(WriteFilters(filters))), filters);
}

TEST(EntityDefinitionJsonTest, ReadsMemberNamesExactly) {
  // "Name", "PropertyPaths" and "Unique" differ from the real members only in case, so they are
  // skipped like "x". Of the two "name" members, the later one ("b") wins, and a null name or path
  // list reads as empty.
  const std::vector<EntityKey> keys = ReadKeys(json::Parse(
      R"([{"Name":"Code","propertyPaths":["$.code"],"unique":true,"x":{}},)"
      R"({"name":"a","name":"b","PropertyPaths":["$.p"],"Unique":true},)"
      R"({"name":null,"propertyPaths":null}])"));
  const std::vector<EntityKey> expected = {
      {"", {"$.code"}, true}, {"b", {}, false}, {"", {}, false}};
  EXPECT_EQ(keys, expected);
  const std::vector<EntityFilter> filters = ReadFilters(json::Parse(
      R"([{"name":"n","PropertyPath":"$.x"},{"propertyPath":"$.y"}])"));
  // A text the stored element does not name is nothing.
  const std::vector<EntityFilter> expected_filters = {{"n", std::nullopt},
                                                      {std::nullopt, "$.y"}};
  EXPECT_EQ(filters, expected_filters);
  // Null texts keep their form both ways.
  const std::vector<EntityFilter> nothing = {{}};
  EXPECT_EQ(WriteFilters(nothing), R"([{"name":null,"propertyPath":null}])");
  EXPECT_EQ(ReadFilters(json::Parse(WriteFilters(nothing))), nothing);
  // A null or default Value reads as no keys, although a null element inside an array throws (see
  // below).
  EXPECT_TRUE(ReadKeys(json::Value(nullptr)).empty());
  EXPECT_TRUE(ReadKeys(json::Value()).empty());
  EXPECT_TRUE(ReadFilters(json::Value(nullptr)).empty());
}

// A top-level object, a non-object element, a string path list, a non-string path and a null or
// string "unique" all throw. A null name, by contrast, is accepted.
TEST(EntityDefinitionJsonTest, RefusesWhatDoesNotFitTheForm) {
  for (const char* text :
       {R"({"name":"a"})", R"([1])", R"([null])", R"([{"name":1}])",
        R"([{"propertyPaths":"$.a"}])", R"([{"propertyPaths":[1]}])",
        R"([{"unique":null}])", R"([{"unique":"true"}])"}) {
    EXPECT_THROW(ReadKeys(json::Parse(text)), json::ParseError) << text;
  }
  for (const char* text : {R"("x")", R"([{"propertyPath":[]}])"}) {
    EXPECT_THROW(ReadFilters(json::Parse(text)), json::ParseError) << text;
  }
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
