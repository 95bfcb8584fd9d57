#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvex::shared::models {

// Names in requests and on the wire are compared without regard to the case
// of the ASCII letters only, whatever the process locale.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// One member of an enumeration together with the name texts show for it.
template <typename E>
struct EnumName {
  std::string_view name;
  E value;
};

template <typename E, std::size_t N>
using EnumNames = std::array<EnumName<E>, N>;

// The name of `value` in `table`; "" for a value the table does not hold.
template <typename E, std::size_t N>
constexpr std::string_view NameOf(const EnumNames<E, N>& table, E value) {
  for (const EnumName<E>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// The member of `table` named `name`, ASCII case ignored.
template <typename E, std::size_t N>
constexpr std::optional<E> ParseName(const EnumNames<E, N>& table,
                                     std::string_view name) {
  for (const EnumName<E>& entry : table) {
    if (EqualsIgnoringAsciiCase(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

}  // namespace quorvex::shared::models
