#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::shared::domains::entities {

// Operators of the domain filter tree. Request operators map to these by
// name (ASCII case ignored); note kIStartWith: the member is named
// ISTARTWITH, so the request's istartsWith has no counterpart.
enum class ComparationOperator : std::int32_t {
  kLt = 0,
  kLe = 1,
  kEq = 2,
  kNe = 3,
  kGe = 4,
  kGt = 5,
  kNot = 6,
  kContains = 7,
  kIContains = 8,
  kStartsWith = 9,
  kIStartWith = 10,
  kEndsWith = 11,
  kIEndsWith = 12,
};

enum class OrderByDirection : std::int32_t { kAsc = 0, kDesc = 1 };

enum class PaginationDirection : std::int32_t { kNext = 0, kPrev = 1 };

// How a group of sub-queries is joined.
enum class LogicalOperator : std::int32_t { kAnd = 0, kOr = 1 };

// The value type of a field; for payload properties derived from their JSON
// Schema type and format.
enum class PropertyType : std::int32_t {
  kNone = 0,
  kDate = 1,
  kDateArray = 2,
  kDateTime = 3,
  kDateTimeArray = 4,
  kNumber = 5,
  kNumberArray = 6,
  kInteger = 7,
  kIntegerArray = 8,
  kUlid = 9,
  kUlidArray = 10,
  kGuid = 11,
  kGuidArray = 12,
  kString = 13,
  kStringArray = 14,
  kBoolean = 15,
  kBooleanArray = 16,
};

// Member names as messages show them: "LT", "ISTARTWITH", "DESC", "NEXT",
// "AND", "DateTime", "IntegerArray".
std::string_view Name(ComparationOperator value);
std::string_view Name(OrderByDirection value);
std::string_view Name(PaginationDirection value);
std::string_view Name(LogicalOperator value);
std::string_view Name(PropertyType value);

// The member of that name, ASCII case ignored.
std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name);
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name);
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name);

}  // namespace quorvex::shared::domains::entities
