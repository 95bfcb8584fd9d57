/*
 * Exercises the shared contracts through Read and Write on whole bodies: table-driven reads of
 * paging and the filter tree, the path-bearing messages of failed reads, and exact output bytes
 * for the error envelope, echoed queries and paging. A table case either carries a check run on
 * the record it reads or leaves the check empty to demand a ReadError, and each case runs under
 * its own name so a failure says which body broke.
 */
#include "api/contracts/shared_contracts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvex::api::contracts {
namespace {

using shared::models::ComparationOperator;
using shared::models::Error;
using shared::models::ErrorCodeResponse;
using shared::models::ErrorDetailResponse;
using shared::models::ErrorResponse;
using shared::models::Filter;
using shared::models::MetaRequest;
using shared::models::MetaResponse;
using shared::models::OrderByDirection;
using shared::models::PaginationDirection;
using shared::models::PaginationRequest;
using shared::models::PaginationResponse;
using shared::models::Query;

// The hyphenated lower-case form of the UUID that the cursor case sends upper-case and without
// hyphens.
constexpr char kId[] = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";

// Wraps leaf in layers of {"and":[...]}, an object and an array each, so two levels per layer:
// Nested(31, {"filter":{}}) is 62 levels plus the query and its filter, 64 in all, and Nested(32,
// "{}") is 65. A number leaf adds no level, so {"x": Nested(32, "1")} is also 65.
std::string Nested(int levels, const std::string& leaf) {
  std::string text = leaf;
  for (int i = 0; i < levels; ++i) text = "{\"and\":[" + text + "]}";
  return text;
}

// One body per case: it reads and its record passes `check`, or it fails.
struct ReadCase {
  std::string name;
  std::string body;
  std::function<void(const Query&)> check;  // empty: the read must fail
};

struct PagingCase {
  std::string name;
  std::string body;
  // Empty here too means the read must throw.
  std::function<void(const PaginationRequest&)> check;
};

TEST(ContractReadTest, PagingCases) {
  // A first "limit" of "x" fails the read although a later one would win, and "25 " fails because
  // integer strings are not trimmed. "-2147483648" fits exactly while 2147483648 is one past the
  // 32-bit maximum.
  const PagingCase cases[] = {
      {"names in any letter case", R"({"LIMIT":7,"Direction":"prev"})",
       [](const PaginationRequest& p) {
         EXPECT_EQ(p.limit, 7);
         EXPECT_EQ(p.direction, PaginationDirection::kPrev);
       }},
      {"the last of two members wins", R"({"limit":1,"limit":2})",
       [](const PaginationRequest& p) { EXPECT_EQ(p.limit, 2); }},
      {"every duplicate is decoded", R"({"limit":"x","limit":2})", nullptr},
      {"an integer from a string", R"({"limit":"25"})",
       [](const PaginationRequest& p) { EXPECT_EQ(p.limit, 25); }},
      {"a signed integer from a string", R"({"limit":"-3"})",
       [](const PaginationRequest& p) { EXPECT_EQ(p.limit, -3); }},
      {"white space in an integer string", R"({"limit":"25 "})", nullptr},
      {"a fraction", R"({"limit":25.0})", nullptr},
      {"an exponent", R"({"limit":2e1})", nullptr},
      {"beyond 32 bits", R"({"limit":2147483648})", nullptr},
      {"the 32-bit minimum", R"({"limit":"-2147483648"})",
       [](const PaginationRequest& p) { EXPECT_EQ(p.limit, INT32_MIN); }},
      {"null for an integer", R"({"limit":null})", nullptr},
      {"null for an optional enumeration", R"({"direction":null})",
       [](const PaginationRequest& p) { EXPECT_FALSE(p.direction); }},
      {"absent members keep their defaults", R"({})",
       [](const PaginationRequest& p) {
         // 10 and kNext are PaginationRequest's own defaults, left in place by an empty body.
         EXPECT_EQ(p.limit, 10);
         EXPECT_EQ(p.direction, PaginationDirection::kNext);
         EXPECT_FALSE(p.cursor);
       }},
      {"an optional UUID in upper case and without hyphens",
       R"({"cursor":"0190A1B2C3D47E5F8A6B7C8D9E0F1A2B"})",
       [](const PaginationRequest& p) {
         // The loose body form and the hyphenated kId give the same UUID.
         EXPECT_EQ(p.cursor, Uuid::ParseStrict(kId));
       }},
      {"an empty optional UUID", R"({"cursor":""})",
       [](const PaginationRequest& p) { EXPECT_FALSE(p.cursor); }},
      {"null for an optional UUID", R"({"cursor":null})",
       [](const PaginationRequest& p) { EXPECT_FALSE(p.cursor); }},
      {"a malformed optional UUID", R"({"cursor":"x"})", nullptr},
      {"a number for an optional UUID", R"({"cursor":1})", nullptr},
      {"unknown members of any shape",
       R"({"x":{"y":[[{"z":null}]]},"limit":3})",
       [](const PaginationRequest& p) { EXPECT_EQ(p.limit, 3); }},
      {"an integer for an enumeration", R"({"direction":1})",
       [](const PaginationRequest& p) {
         // The integer 1 reads as kPrev.
         EXPECT_EQ(p.direction, PaginationDirection::kPrev);
       }},
      {"a comment", "{\"limit\":1 /* c */}", nullptr},
      {"a trailing comma", R"({"limit":1,})", nullptr},
      {"an array for an object", R"([])", nullptr},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.check) {
      // Read throws on failure, so a check only runs on a body that read.
      c.check(Read<PaginationRequest>(c.body));
    } else {
      EXPECT_THROW(Read<PaginationRequest>(c.body), ReadError);
    }
  }
}

TEST(ContractReadTest, FilterTreeCases) {
  // Dereferences the filter unchecked; every case that calls it sends a filter member.
  const auto first_filter = [](const Query& q) -> const Filter& {
    return *q.filter;
  };
  const ReadCase cases[] = {
      {"operator in another case", R"({"filter":{"operator":"STARTSWITH"}})",
       [&](const Query& q) {
         EXPECT_EQ(first_filter(q).operator_, ComparationOperator::kStartsWith);
       }},
      {"operator with spaces around", R"({"filter":{"operator":" eq "}})",
       [&](const Query& q) {
         EXPECT_EQ(first_filter(q).operator_, ComparationOperator::kEq);
       }},
      {"comma-separated operators combine",
       R"({"filter":{"operator":"lt,le"}})",
       [&](const Query& q) {
         // lt and le come back combined as 1 | 2, the bits of both names.
         EXPECT_EQ(static_cast<int>(first_filter(q).operator_), 1 | 2);
       }},
      {"operator as a number", R"({"filter":{"operator":3}})",
       [&](const Query& q) {
         // The number 3 reads as kEq, and the text "12" below reads as the number 12, kEndsWith.
         EXPECT_EQ(first_filter(q).operator_, ComparationOperator::kEq);
       }},
      {"operator as a number text", R"({"filter":{"operator":"12"}})",
       [&](const Query& q) {
         EXPECT_EQ(first_filter(q).operator_, ComparationOperator::kEndsWith);
       }},
      {"operator outside the names", R"({"filter":{"operator":99}})",
       [&](const Query& q) {
         // 99 names no operator yet is kept as the raw number, while an unknown name such as
         // "between" fails.
         EXPECT_EQ(static_cast<int>(first_filter(q).operator_), 99);
       }},
      {"operator that names nothing", R"({"filter":{"operator":"between"}})",
       nullptr},
      {"operator list with an unknown piece",
       R"({"filter":{"operator":"lt,between"}})", nullptr},
      {"null operator", R"({"filter":{"operator":null}})", nullptr},
      {"operator with a fraction", R"({"filter":{"operator":3.5}})", nullptr},
      {"filter without operator", R"({"filter":{"field":"id"}})",
       [&](const Query& q) {
         // An absent operator leaves the default kEq.
         EXPECT_EQ(first_filter(q).operator_, ComparationOperator::kEq);
         EXPECT_EQ(first_filter(q).field, "id");
       }},
      {"null text", R"({"filter":{"field":null}})",
       [&](const Query& q) { EXPECT_FALSE(first_filter(q).field); }},
      {"number for a text", R"({"filter":{"field":1}})", nullptr},
      {"null value", R"({"filter":{"value":null}})",
       [&](const Query& q) {
         // A JSON null value is held as undefined; the write test shows it going back out as null.
         EXPECT_TRUE(first_filter(q).value.is_undefined());
       }},
      {"object value held as sent", R"({"filter":{"value":{"a":[1.50]}}})",
       [&](const Query& q) {
         // The value keeps its text: 1.50 keeps its trailing zero when written back.
         EXPECT_EQ(json::Write(first_filter(q).value), R"({"a":[1.50]})");
       }},
      {"absent lists", R"({})",
       [](const Query& q) { EXPECT_FALSE(q.and_ || q.or_ || q.filter); }},
      {"null lists", R"({"and":null,"or":null,"filter":null})",
       [](const Query& q) { EXPECT_FALSE(q.and_ || q.or_ || q.filter); }},
      {"empty list", R"({"and":[]})",
       [](const Query& q) {
         // An empty list is set but empty, unlike an absent or null one.
         ASSERT_TRUE(q.and_);
         EXPECT_TRUE(q.and_->empty());
         EXPECT_FALSE(q.or_);
       }},
      {"null element of a list of records", R"({"and":[null]})", nullptr},
      {"object for a list", R"({"and":{}})", nullptr},
      {"64 levels", Nested(31, R"({"filter":{}})"),
       [](const Query& q) { EXPECT_TRUE(q.and_); }},
      {"65 levels", Nested(32, "{}"), nullptr},
      {"65 levels in a skipped member", "{\"x\":" + Nested(32, "1") + "}",
       nullptr},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.check) {
      c.check(Read<Query>(c.body));
    } else {
      EXPECT_THROW(Read<Query>(c.body), ReadError);
    }
  }
}

TEST(ContractReadTest, FailuresSayWhereAndNeverRepeatTheValue) {
  // The path indexes the second orderBy element, and the message lists what the member accepts.
  try {
    Read<MetaRequest>(
        R"({"orderBy":[{"field":"a"},{"direction":"sideways"}]})");
    FAIL();
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(),
                 "The JSON value at '$.orderBy[1].direction' does not fit: "
                 "expected one of asc, desc or an integer.");
  }
  try {
    // The refused cursor text stays out of the message while its path is given.
    Read<MetaRequest>(R"({"pagination":{"cursor":"secret-text"}})");
    FAIL();
  } catch (const ReadError& error) {
    EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("$.pagination.cursor"),
              std::string::npos);
  }
  // Truncated JSON and a top-level null throw from Read; ReadBody answers a null body, spaces
  // around it included, with an empty result.
  EXPECT_THROW(Read<MetaRequest>("{"), ReadError);
  EXPECT_THROW(Read<MetaRequest>("null"), ReadError);
  EXPECT_FALSE(ReadBody<MetaRequest>(" null "));
}

TEST(ContractReadTest, MetaOfTheRequestExample) {
  // Integer text "5" becomes 5 and "PREV" becomes kPrev, as in the paging table.
  const MetaRequest meta =
      Read<MetaRequest>(R"({"pagination":{"limit":"5","direction":"PREV"},)"
                        R"("orderBy":[{"field":"name","direction":"desc"}]})");
  ASSERT_TRUE(meta.pagination);
  EXPECT_EQ(meta.pagination->limit, 5);
  EXPECT_EQ(meta.pagination->direction, PaginationDirection::kPrev);
  EXPECT_FALSE(meta.pagination->cursor);
  ASSERT_TRUE(meta.order_bies);
  ASSERT_EQ(meta.order_bies->size(), 1u);
  EXPECT_EQ(meta.order_bies->front().field, "name");
  EXPECT_EQ(meta.order_bies->front().direction, OrderByDirection::kDesc);
}

TEST(ContractWriteTest, ErrorEnvelopeGoldenBytes) {
  // The Error built from kInvalidRequest and one detail writes code 1000 and the message "Invalid
  // request".
  const ErrorResponse response(Error(
      ErrorCodeResponse::kInvalidRequest,
      {ErrorDetailResponse("Field: , Message: Exactly one of 'And', 'Or', or "
                           "'Filter' must be set.")}));
  EXPECT_EQ(
      Write(response),
      R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
      R"("details":[{"message":"Field: , Message: Exactly one of 'And', )"
      R"('Or', or 'Filter' must be set."}]}})");
  // A default Error writes code 0, an empty message and details null: an unset list goes out as
  // null, not [].
  EXPECT_EQ(
      Write(ErrorResponse(Error())),
      R"({"success":false,"error":{"code":0,"message":"","details":null}})");
  // A read envelope keeps success false: the member is never read.
  EXPECT_EQ(Write(Read<ErrorResponse>(R"({"success":true})")),
            Write(ErrorResponse()));
}

TEST(ContractWriteTest, EchoedQueryAndPagingGoldenBytes) {
  const Query query = Read<Query>(
      R"({"filter":{"field":"id","operator":"icontains","value":[1,"a"]}})");
  // Unset and and or lists go out as null, and the operator read as "icontains" goes out under
  // that lower-case name.
  EXPECT_EQ(Write(query), R"({"and":null,"or":null,"filter":{"field":"id",)"
                          R"("operator":"icontains","value":[1,"a"]}})");
  // Operator 99 is written back as the number it was read as.
  EXPECT_EQ(Write(Read<Query>(R"({"filter":{"operator":99,"value":null}})")),
            R"({"and":null,"or":null,"filter":{"field":null,"operator":99,)"
            R"("value":null}})");

  // limit is never set and goes out as PaginationResponse's default 10.
  MetaResponse meta;
  meta.pagination = PaginationResponse{};
  meta.pagination->cursor = shared::models::Cursor{};
  meta.pagination->cursor->next = Uuid::ParseStrict(kId);
  meta.pagination->direction = std::nullopt;
  // Every cursor member is written, the unset ones as null, and the cleared direction as null.
  EXPECT_EQ(
      Write(meta),
      std::string(R"({"pagination":{"cursor":{"current":null,"next":")") + kId +
          R"(","prev":null},"limit":10,"direction":null},"orderBy":null})");
  // A reset cursor writes as a single null and a set direction as its name.
  meta.pagination->cursor.reset();
  meta.pagination->direction = PaginationDirection::kPrev;
  EXPECT_EQ(Write(meta),
            R"({"pagination":{"cursor":null,"limit":10,"direction":"prev"},)"
            R"("orderBy":null})");
}

TEST(ContractWriteTest, NestingBeyondTheLimitFailsTheWrite) {
  // Each wrapper is an object and its array: two levels.
  Query deep;
  // kMaxAnswerDepth / 2 + 1 wrappers of two levels each, plus the innermost query's object, take
  // the tree past the limit.
  for (std::size_t i = 0; i < kMaxAnswerDepth / 2 + 1; ++i) {
    Query outer;
    outer.and_ = std::vector<Query>{std::move(deep)};
    deep = std::move(outer);
  }
  // Writing fails with json::WriteError rather than producing the deep body.
  EXPECT_THROW(Write(deep), json::WriteError);
  // 64 levels: 31 wrappers of an object and its array, a query and its
  // filter.
  EXPECT_NO_THROW(Write(Read<Query>(Nested(31, R"({"filter":{}})"))));
}

}  // namespace
}  // namespace quorvex::api::contracts
