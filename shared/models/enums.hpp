#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace quorvex::shared::models {

// The enumerations of the request model. On the wire they travel as the
// names below (read without regard to ASCII case, or as the numbers).

enum class ComparationOperator : std::int32_t {
  kNone = 0,
  kLt = 1,
  kLe = 2,
  kEq = 3,
  kNe = 4,
  kGe = 5,
  kGt = 6,
  kNot = 7,
  kContains = 8,
  kIContains = 9,
  kStartsWith = 10,
  kIStartsWith = 11,
  kEndsWith = 12,
  kIEndsWith = 13,
};

enum class OrderByDirection : std::int32_t { kAsc = 0, kDesc = 1 };

enum class PaginationDirection : std::int32_t { kNext = 0, kPrev = 1 };

inline constexpr text::EnumNames<ComparationOperator, 14>
    kComparationOperatorNames = {{
        {"none", ComparationOperator::kNone},
        {"lt", ComparationOperator::kLt},
        {"le", ComparationOperator::kLe},
        {"eq", ComparationOperator::kEq},
        {"ne", ComparationOperator::kNe},
        {"ge", ComparationOperator::kGe},
        {"gt", ComparationOperator::kGt},
        {"not", ComparationOperator::kNot},
        {"contains", ComparationOperator::kContains},
        {"icontains", ComparationOperator::kIContains},
        {"startsWith", ComparationOperator::kStartsWith},
        {"istartsWith", ComparationOperator::kIStartsWith},
        {"endsWith", ComparationOperator::kEndsWith},
        {"iendsWith", ComparationOperator::kIEndsWith},
    }};

inline constexpr text::EnumNames<OrderByDirection, 2> kOrderByDirectionNames = {
    {
        {"asc", OrderByDirection::kAsc},
        {"desc", OrderByDirection::kDesc},
    }};

inline constexpr text::EnumNames<PaginationDirection, 2>
    kPaginationDirectionNames = {{
        {"next", PaginationDirection::kNext},
        {"prev", PaginationDirection::kPrev},
    }};

// The member name as written on the wire ("startsWith", "desc", "prev").
std::string_view Name(ComparationOperator value);
std::string_view Name(OrderByDirection value);
std::string_view Name(PaginationDirection value);

// The member with that name, compared without regard to ASCII case.
std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name);
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name);
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name);

}  // namespace quorvex::shared::models
