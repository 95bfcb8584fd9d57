/*
 * Implements the name and parse functions declared in enums.hpp; each forwards to the generic
 * lookup in text with that enumeration's name table from enums.hpp, so names and parsing follow
 * whatever entries the table holds.
 */
#include "shared/models/enums.hpp"

namespace quorvex::shared::models {

std::string_view Name(ComparationOperator value) {
  return text::NameOf(kComparationOperatorNames, value);
}
std::string_view Name(OrderByDirection value) {
  return text::NameOf(kOrderByDirectionNames, value);
}
std::string_view Name(PaginationDirection value) {
  return text::NameOf(kPaginationDirectionNames, value);
}

std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name) {
  return text::ParseName(kComparationOperatorNames, name);
}
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name) {
  return text::ParseName(kOrderByDirectionNames, name);
}
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name) {
  return text::ParseName(kPaginationDirectionNames, name);
}

}  // namespace quorvex::shared::models
