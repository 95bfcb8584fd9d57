/*
 * Pins the behavior of the request and response models: default field values, value equality of
 * nested records, the error envelope's code-to-message mapping and the case-insensitive round trip
 * of enumeration names.
 */
#include <gtest/gtest.h>

#include "shared/models/enums.hpp"
#include "shared/models/error.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"
#include "shared/models/response_base.hpp"

namespace quorvex::shared::models {
namespace {

TEST(RequestModelTest, DefaultsAreThoseOfAFreshRecord) {
  const Filter filter;
  EXPECT_EQ(filter.operator_, ComparationOperator::kEq);
  EXPECT_FALSE(filter.field.has_value());
  EXPECT_TRUE(filter.value.is_undefined());

  const PaginationRequest request;
  EXPECT_EQ(request.limit, 10);
  EXPECT_EQ(request.direction, PaginationDirection::kNext);
  EXPECT_FALSE(request.cursor.has_value());
  const PaginationResponse response;
  EXPECT_EQ(response.limit, 10);
  EXPECT_EQ(response.direction, PaginationDirection::kNext);
  EXPECT_FALSE(response.cursor.has_value());

  EXPECT_EQ(OrderBy{}.direction, OrderByDirection::kAsc);

  const GetRequestBase get;
  EXPECT_FALSE(get.query.has_value());
  EXPECT_FALSE(get.meta.has_value());
  const Query query;
  // Each optional converts to false when absent, so the expectation holds only if and_, or_ and
  // filter are all absent.
  EXPECT_FALSE(query.and_ || query.or_ || query.filter);
  EXPECT_FALSE(MetaRequest{}.order_bies.has_value());
  EXPECT_FALSE(ResponseBase{}.updated_at.has_value());
}

TEST(RequestModelTest, RecordsCompareByValue) {
  Query a;
  a.and_ = std::vector<Query>{Query{
      .filter = Filter{"id", ComparationOperator::kEq, json::Value("x")}}};
  Query b = a;
  EXPECT_EQ(a, b);
  // Changing b's nested filter leaves a with "x", so the copy made by b = a must not share that
  // element.
  b.and_->front().filter->value = json::Value("y");
  EXPECT_NE(a, b);
  b = a;
  b.and_ = std::vector<Query>{};
  EXPECT_NE(a, b);
  // An absent list and an empty one are different requests.
  EXPECT_NE(Query{}, Query{.and_ = std::vector<Query>{}});
}

TEST(ErrorEnvelopeTest, MessagesFollowTheCode) {
  const Error invalid(ErrorCodeResponse::kInvalidRequest,
                      {ErrorDetailResponse("broken")});
  EXPECT_EQ(invalid.code, 1000);
  EXPECT_EQ(invalid.message, "Invalid request");
  ASSERT_TRUE(invalid.details.has_value());
  EXPECT_EQ(invalid.details->at(0).message, "broken");

  // Passing an empty list still sets details, unlike a default Error, whose details stay absent.
  const Error exception(ErrorCodeResponse::kException, {});
  EXPECT_EQ(exception.code, 9999);
  EXPECT_EQ(exception.message, "");

  EXPECT_EQ(Error::GetMessage(1000), "Invalid request");
  EXPECT_EQ(Error::GetMessage(9999), "");
  EXPECT_EQ(Error::GetMessage(0), "");
  EXPECT_FALSE(Error().details.has_value());

  EXPECT_FALSE(ErrorResponse().success());
  EXPECT_FALSE(ErrorResponse(exception).success());
  EXPECT_EQ(ErrorResponse(exception).error, exception);
}

TEST(RequestEnumsTest, NamesRoundTripWithoutRegardToCase) {
  // Every table entry must map back to its own name and parse from it, so a misspelt or duplicated
  // entry in a table fails here.
  for (const auto& [name, value] : kComparationOperatorNames) {
    EXPECT_EQ(Name(value), name);
    EXPECT_EQ(ParseComparationOperator(name), value);
  }
  // Lowercase and all-capital spellings parse to the same member as the table's camel-case name.
  EXPECT_EQ(ParseComparationOperator("startswith"),
            ComparationOperator::kStartsWith);
  EXPECT_EQ(ParseComparationOperator("ISTARTSWITH"),
            ComparationOperator::kIStartsWith);
  // Unknown and empty names yield no member rather than a default such as kNone.
  EXPECT_FALSE(ParseComparationOperator("between"));
  EXPECT_FALSE(ParseComparationOperator(""));
  // Pins the last member's number, which can travel on the wire in place of the name.
  EXPECT_EQ(static_cast<int>(ComparationOperator::kIEndsWith), 13);

  EXPECT_EQ(ParseOrderByDirection("DESC"), OrderByDirection::kDesc);
  EXPECT_EQ(Name(OrderByDirection::kAsc), "asc");
  EXPECT_EQ(ParsePaginationDirection("PREV"), PaginationDirection::kPrev);
  EXPECT_EQ(Name(PaginationDirection::kNext), "next");
  EXPECT_FALSE(ParsePaginationDirection("back"));
}

}  // namespace
}  // namespace quorvex::shared::models
