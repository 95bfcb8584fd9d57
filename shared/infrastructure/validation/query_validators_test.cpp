#include "shared/infrastructure/validation/query_validators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/reader.hpp"

namespace quorvex::shared::infrastructure::validators {
namespace {

using models::ComparationOperator;
using models::Filter;
using models::GetRequestBase;
using models::Query;

const AllowedFields kSchemaFields = {
    {"id", AllowedValueType::kUuid},
    {"definitionId", AllowedValueType::kString}};

constexpr char kExactlyOne[] =
    "Exactly one of 'And', 'Or', or 'Filter' must be set.";
constexpr char kFieldMessage[] = "Field must be one of: id, definitionId";

std::string ValueMessage(const std::string& field) {
  return "Value for '" + field +
         "' must be of type [id, System.Guid],[definitionId, System.String].";
}

Filter MakeFilter(std::optional<std::string> field, const char* value_json) {
  return Filter{std::move(field), ComparationOperator::kEq,
                value_json ? json::Parse(value_json) : json::Value()};
}

GetRequestBase WithQuery(Query query) {
  return GetRequestBase{.query = std::move(query)};
}

// A request type of a feature, as the schema query is.
struct SchemaQuery : GetRequestBase {
  std::string slug;
};

TEST(GetQueryBaseValidatorTest, ReportsMessagesAndPaths) {
  const GetQueryBaseValidator<> validator(kSchemaFields);
  const Filter id_filter =
      MakeFilter("id", R"("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6")");
  struct Case {
    std::string name;
    GetRequestBase request;
    std::vector<ValidationFailure> failures;
  };
  const std::vector<Case> cases = {
      {"no query", GetRequestBase{}, {}},
      {"empty lists and no filter select everything",
       WithQuery(
           Query{.and_ = std::vector<Query>{}, .or_ = std::vector<Query>{}}),
       {}},
      {"a valid id filter", WithQuery(Query{.filter = id_filter}), {}},
      {"braced id",
       WithQuery(
           Query{.filter = MakeFilter(
                     "id", R"("{0190A6E2-7C4B-7D3E-9F10-A1B2C3D4E5F6}")")}),
       {}},
      {"definitionId text",
       WithQuery(Query{.filter = MakeFilter("definitionId", R"("person")")}),
       {}},
      {"And plus Filter",
       WithQuery(
           Query{.and_ = std::vector<Query>{Query{}}, .filter = id_filter}),
       {{"", kExactlyOne}}},
      {"And plus Or",
       WithQuery(Query{.and_ = std::vector<Query>{Query{}},
                       .or_ = std::vector<Query>{Query{}}}),
       {{"", kExactlyOne}}},
      {"upper-case ID fails the field rule and the value rule",
       WithQuery(Query{.filter = MakeFilter(
                           "ID", R"("0190a6e2-7c4b-7d3e-9f10-a1b2c3d4e5f6")")}),
       {{"Query.Filter.Field", kFieldMessage},
        {"Query.Filter", ValueMessage("ID")}}},
      {"ID inside And is left to binding",
       WithQuery(Query{
           .and_ = std::vector<Query>{Query{.filter = MakeFilter("ID", "5")}}}),
       {}},
      {"number for id",
       WithQuery(Query{.filter = MakeFilter("id", "5")}),
       {{"Query.Filter", ValueMessage("id")}}},
      {"text that is no uuid",
       WithQuery(Query{.filter = MakeFilter("id", R"("nope")")}),
       {{"Query.Filter", ValueMessage("id")}}},
      {"empty definitionId",
       WithQuery(Query{.filter = MakeFilter("definitionId", R"("")")}),
       {{"Query.Filter", ValueMessage("definitionId")}}},
      {"null value",
       WithQuery(Query{.filter = MakeFilter("definitionId", "null")}),
       {{"Query.Filter", ValueMessage("definitionId")}}},
      {"missing value",
       WithQuery(Query{.filter = MakeFilter("definitionId", nullptr)}),
       {{"Query.Filter", ValueMessage("definitionId")}}},
      {"unknown field reports both",
       WithQuery(Query{.filter = MakeFilter("name", R"("x")")}),
       {{"Query.Filter.Field", kFieldMessage},
        {"Query.Filter", ValueMessage("name")}}},
      {"missing field reports both",
       WithQuery(Query{.filter = MakeFilter(std::nullopt, R"("x")")}),
       {{"Query.Filter.Field", kFieldMessage},
        {"Query.Filter", ValueMessage("")}}},
      {"all rules run together",
       WithQuery(Query{.or_ = std::vector<Query>{Query{}},
                       .filter = MakeFilter("id", "[]")}),
       {{"", kExactlyOne}, {"Query.Filter", ValueMessage("id")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validator.Validate(c.request).errors, c.failures);
  }
}

TEST(GetQueryBaseValidatorTest, ValidatesDerivedRequests) {
  const GetQueryBaseValidator<SchemaQuery> validator(kSchemaFields);
  SchemaQuery query;
  query.query = Query{.filter = MakeFilter("id", "true")};
  const auto result = validator.Validate(query);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].property_name, "Query.Filter");
}

TEST(FilterValidatorTest, PathsAreRelativeOnItsOwn) {
  const FilterValidator validator(kSchemaFields);
  const auto result = validator.Validate(MakeFilter("x", "1"));
  EXPECT_EQ(result.errors,
            (std::vector<ValidationFailure>{{"Field", kFieldMessage},
                                            {"", ValueMessage("x")}}));
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::validators
