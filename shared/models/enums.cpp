#include "shared/models/enums.hpp"

#include <algorithm>

namespace quorvex::shared::models {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, AsciiLower, AsciiLower);
}

template <typename E, std::size_t N>
std::string_view NameIn(const std::array<EnumName<E>, N>& table, E value) {
  for (const EnumName<E>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

template <typename E, std::size_t N>
std::optional<E> ParseIn(const std::array<EnumName<E>, N>& table,
                         std::string_view name) {
  for (const EnumName<E>& entry : table) {
    if (EqualsIgnoreCase(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view Name(ComparationOperator value) {
  return NameIn(kComparationOperatorNames, value);
}
std::string_view Name(OrderByDirection value) {
  return NameIn(kOrderByDirectionNames, value);
}
std::string_view Name(PaginationDirection value) {
  return NameIn(kPaginationDirectionNames, value);
}

std::optional<ComparationOperator> ParseComparationOperator(
    std::string_view name) {
  return ParseIn(kComparationOperatorNames, name);
}
std::optional<OrderByDirection> ParseOrderByDirection(std::string_view name) {
  return ParseIn(kOrderByDirectionNames, name);
}
std::optional<PaginationDirection> ParsePaginationDirection(
    std::string_view name) {
  return ParseIn(kPaginationDirectionNames, name);
}

}  // namespace quorvex::shared::models
