/*
 * Tests how query field names are bound to field descriptions, and how domain enums are named and
 * parsed. A shared three-field table serves most cases. Leaf builds a one-condition query, and
 * FailureOf runs the binding and returns the thrown message, or an empty text when nothing throws.
 */
#include "shared/domain/get.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex::shared::domains::entities {
namespace {

// Names differ from their columns and one field is an array, so each check can tell which
// description was bound.
const std::vector<FieldType> kFields = {
    {"id", "schema_id", PropertyType::kGuid, false},
    {"definitionId", "definition_id", PropertyType::kString, false},
    {"tags", "key_tags_tags", PropertyType::kString, true},
};

Query Leaf(std::string field) {
  return Query{
      .filter = Filter{.field = std::move(field), .value = json::Value("v")}};
}

// Only std::invalid_argument is caught; any other exception escapes and fails the test.
std::string FailureOf(Get& get) {
  try {
    get.SetFiltersType(kFields);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(GetTest, ConstructorsSetQueryAndLeaveMetaAbsent) {
  const Get empty;
  EXPECT_EQ(empty.query, Query{});
  EXPECT_FALSE(empty.meta.has_value());

  const Get single(Filter{.field = "id", .value = Uuid::Nil()});
  ASSERT_TRUE(single.query.filter.has_value());
  EXPECT_EQ(single.query.filter->field, "id");
  EXPECT_FALSE(single.meta.has_value());
  // Pagination defaults to fifty rows per page, read forward.
  EXPECT_EQ(Pagination{}.limit, 50);
  EXPECT_EQ(Pagination{}.direction, PaginationDirection::kNext);
}

// Mixed-case names in the root condition, its And children, an And inside an Or child, and an
// ordering item must each bind to the field whose name matches once case is ignored.
TEST(GetTest, BindsEveryConditionAndOrderingIgnoringCase) {
  Get get;
  get.query.filter = Leaf("ID").filter;
  get.query.and_ = {Leaf("DefinitionID"), Leaf("tags")};
  get.query.or_ = {Query{.and_ = {Leaf("id")}}};
  get.meta = Meta{.order_bies = std::vector<OrderBy>{{"definitionid"}}};
  get.SetFiltersType(kFields);

  EXPECT_EQ(get.query.filter->field_type, kFields[0]);
  EXPECT_EQ(get.query.and_[0].filter->field_type, kFields[1]);
  EXPECT_EQ(get.query.and_[1].filter->field_type, kFields[2]);
  EXPECT_EQ(get.query.or_[0].and_[0].filter->field_type, kFields[0]);
  EXPECT_EQ(get.meta->order_bies->at(0).field_type, kFields[1]);
  // The request's spelling of the name is kept.
  EXPECT_EQ(get.query.filter->field, "ID");
}

// Both descriptions match "Name"; the bound column shows the first one in the list was taken.
TEST(GetTest, FirstMatchingFieldWins) {
  const std::vector<FieldType> fields = {
      {"name", "first", PropertyType::kString, false},
      {"NAME", "second", PropertyType::kString, false}};
  Get get(Filter{.field = "Name"});
  get.SetFiltersType(fields);
  EXPECT_EQ(get.query.filter->field_type->column, "first");
}

TEST(GetTest, UnknownNamesStopBinding) {
  Get in_or;
  // The failing name sits in an And list inside an Or child, so the traversal must reach nested
  // children; "id" before it binds first.
  in_or.query.or_ = {Leaf("id"), Query{.and_ = {Leaf("nope")}}};
  EXPECT_EQ(FailureOf(in_or),
            "Field 'nope' not found in provided filters type");

  // Conditions are bound before the ordering fails; items before the failing
  // one stay bound.
  Get ordering(Filter{.field = "id"});
  ordering.meta = Meta{.order_bies = std::vector<OrderBy>{{"id"}, {"size"}}};
  EXPECT_EQ(FailureOf(ordering),
            "Field 'size' not found in provided filters type");
  EXPECT_TRUE(ordering.query.filter->field_type.has_value());
  EXPECT_TRUE(ordering.meta->order_bies->at(0).field_type.has_value());

  // SetSortType on its own also throws for an unknown ordering name, even though the query has no
  // conditions.
  Get sort_only;
  sort_only.meta = Meta{.order_bies = std::vector<OrderBy>{{"x"}}};
  EXPECT_THROW(sort_only.SetSortType(kFields), std::invalid_argument);
}

TEST(DomainEnumsTest, NamesAreTheMemberNames) {
  EXPECT_EQ(Name(ComparationOperator::kIStartWith), "ISTARTWITH");
  EXPECT_EQ(Name(ComparationOperator::kLt), "LT");
  EXPECT_EQ(Name(OrderByDirection::kDesc), "DESC");
  EXPECT_EQ(Name(PaginationDirection::kPrev), "PREV");
  EXPECT_EQ(Name(LogicalOperator::kOr), "OR");
  EXPECT_EQ(Name(PropertyType::kDateTimeArray), "DateTimeArray");
  EXPECT_EQ(Name(PropertyType::kBooleanArray), "BooleanArray");
  EXPECT_EQ(ParseComparationOperator("istartwith"),
            ComparationOperator::kIStartWith);
  // The plural spelling is not a table entry, so parsing fails.
  EXPECT_FALSE(ParseComparationOperator("istartsWith"));
  EXPECT_FALSE(ParseComparationOperator("none"));
  // Pins the numeric value of the last property type, so renumbering the enum is caught.
  EXPECT_EQ(static_cast<int>(PropertyType::kBooleanArray), 16);
}

}  // namespace
}  // namespace quorvex::shared::domains::entities
