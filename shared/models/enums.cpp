#include "shared/models/enums.hpp"

namespace quorvex::shared::models {

std::string_view Name(ComparationOperator value) {
  return NameOf(kComparationOperatorNames, value);
}
std::string_view Name(OrderByDirection value) {
  return NameOf(kOrderByDirectionNames, value);
}
std::string_view Name(PaginationDirection value) {
  return NameOf(kPaginationDirectionNames, value);
}

std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name) {
  return ParseName(kComparationOperatorNames, name);
}
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name) {
  return ParseName(kOrderByDirectionNames, name);
}
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name) {
  return ParseName(kPaginationDirectionNames, name);
}

}  // namespace quorvex::shared::models
