#include "shared/domain/enums.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex::shared::domains::entities {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

template <typename E, std::size_t N>
using Table = std::array<std::pair<std::string_view, E>, N>;

constexpr Table<ComparationOperator, 13> kOperators = {{
    {"LT", ComparationOperator::kLt},
    {"LE", ComparationOperator::kLe},
    {"EQ", ComparationOperator::kEq},
    {"NE", ComparationOperator::kNe},
    {"GE", ComparationOperator::kGe},
    {"GT", ComparationOperator::kGt},
    {"NOT", ComparationOperator::kNot},
    {"CONTAINS", ComparationOperator::kContains},
    {"ICONTAINS", ComparationOperator::kIContains},
    {"STARTSWITH", ComparationOperator::kStartsWith},
    {"ISTARTWITH", ComparationOperator::kIStartWith},
    {"ENDSWITH", ComparationOperator::kEndsWith},
    {"IENDSWITH", ComparationOperator::kIEndsWith},
}};

constexpr Table<OrderByDirection, 2> kOrderDirections = {{
    {"ASC", OrderByDirection::kAsc},
    {"DESC", OrderByDirection::kDesc},
}};

constexpr Table<PaginationDirection, 2> kPaginationDirections = {{
    {"NEXT", PaginationDirection::kNext},
    {"PREV", PaginationDirection::kPrev},
}};

constexpr Table<LogicalOperator, 2> kLogicalOperators = {{
    {"AND", LogicalOperator::kAnd},
    {"OR", LogicalOperator::kOr},
}};

constexpr Table<PropertyType, 17> kPropertyTypes = {{
    {"None", PropertyType::kNone},
    {"Date", PropertyType::kDate},
    {"DateArray", PropertyType::kDateArray},
    {"DateTime", PropertyType::kDateTime},
    {"DateTimeArray", PropertyType::kDateTimeArray},
    {"Number", PropertyType::kNumber},
    {"NumberArray", PropertyType::kNumberArray},
    {"Integer", PropertyType::kInteger},
    {"IntegerArray", PropertyType::kIntegerArray},
    {"Ulid", PropertyType::kUlid},
    {"UlidArray", PropertyType::kUlidArray},
    {"Guid", PropertyType::kGuid},
    {"GuidArray", PropertyType::kGuidArray},
    {"String", PropertyType::kString},
    {"StringArray", PropertyType::kStringArray},
    {"Boolean", PropertyType::kBoolean},
    {"BooleanArray", PropertyType::kBooleanArray},
}};

template <typename E, std::size_t N>
std::string_view NameIn(const Table<E, N>& table, E value) {
  for (const auto& [name, member] : table) {
    if (member == value) return name;
  }
  return {};
}

template <typename E, std::size_t N>
std::optional<E> ParseIn(const Table<E, N>& table, std::string_view text) {
  for (const auto& [name, member] : table) {
    if (std::ranges::equal(name, text, {}, AsciiLower, AsciiLower)) {
      return member;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view Name(ComparationOperator value) {
  return NameIn(kOperators, value);
}
std::string_view Name(OrderByDirection value) {
  return NameIn(kOrderDirections, value);
}
std::string_view Name(PaginationDirection value) {
  return NameIn(kPaginationDirections, value);
}
std::string_view Name(LogicalOperator value) {
  return NameIn(kLogicalOperators, value);
}
std::string_view Name(PropertyType value) {
  return NameIn(kPropertyTypes, value);
}

std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name) {
  return ParseIn(kOperators, name);
}
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name) {
  return ParseIn(kOrderDirections, name);
}
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name) {
  return ParseIn(kPaginationDirections, name);
}

}  // namespace quorvex::shared::domains::entities
