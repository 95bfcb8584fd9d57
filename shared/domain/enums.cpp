/*
 * Names domain enum members for messages and parses request text back into members, using one
 * constant table per enum that pairs each spelling with its member. Name looks a member up in its
 * table and the Parse functions look a spelling up. Only comparison operators, ordering directions
 * and pagination directions can be parsed, so logical operators and property types are name-only.
 * Each table holds exactly one entry per member of its enum.
 */
#include "shared/domain/enums.hpp"

#include "platform/text/ascii.hpp"

namespace quorvex::shared::domains::entities {
namespace {

using text::EnumNames;

// Spellings are upper-case, but lookup ignores ASCII case, so a request's "lt" or "Lt" parses to
// kLt.
constexpr EnumNames<ComparationOperator, 13> kOperators = {{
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

constexpr EnumNames<OrderByDirection, 2> kOrderDirections = {{
    {"ASC", OrderByDirection::kAsc},
    {"DESC", OrderByDirection::kDesc},
}};

constexpr EnumNames<PaginationDirection, 2> kPaginationDirections = {{
    {"NEXT", PaginationDirection::kNext},
    {"PREV", PaginationDirection::kPrev},
}};

constexpr EnumNames<LogicalOperator, 2> kLogicalOperators = {{
    {"AND", LogicalOperator::kAnd},
    {"OR", LogicalOperator::kOr},
}};

// Unlike the other tables these spellings are mixed case, and None has an entry. No parser reads
// this table, so it serves Name only.
constexpr EnumNames<PropertyType, 17> kPropertyTypes = {{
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

}  // namespace

// Each Name overload reads only its own table.
std::string_view Name(ComparationOperator value) {
  return text::NameOf(kOperators, value);
}
std::string_view Name(OrderByDirection value) {
  return text::NameOf(kOrderDirections, value);
}
std::string_view Name(PaginationDirection value) {
  return text::NameOf(kPaginationDirections, value);
}
std::string_view Name(LogicalOperator value) {
  return text::NameOf(kLogicalOperators, value);
}
std::string_view Name(PropertyType value) {
  return text::NameOf(kPropertyTypes, value);
}

// Returns std::nullopt for a spelling absent from the table; for example, "none" parses to no
// operator, because None exists only among property types.
std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name) {
  return text::ParseName(kOperators, name);
}
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name) {
  return text::ParseName(kOrderDirections, name);
}
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name) {
  return text::ParseName(kPaginationDirections, name);
}

}  // namespace quorvex::shared::domains::entities
