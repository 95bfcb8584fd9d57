#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text helpers that look at ASCII only, whatever the process locale: names
// in requests, settings and on the wire compare without regard to the case
// of the ASCII letters, and other bytes (non-ASCII ones included) stay as
// they are.
namespace quorvex::text {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The value of the hex digit `c` ("0"-"9", "a"-"f", "A"-"F"), or -1 when
// `c` is none.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` without the characters at its end for which `is_blank` holds.
template <class IsBlank>
constexpr std::string_view TrimEndIf(std::string_view text, IsBlank is_blank) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// `text` without the characters at either end for which `is_blank` holds.
template <class IsBlank>
constexpr std::string_view TrimIf(std::string_view text, IsBlank is_blank) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return TrimEndIf(text, is_blank);
}

constexpr std::string_view TrimAsciiSpace(std::string_view text) {
  return TrimIf(text, IsAsciiSpace);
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

}  // namespace quorvex::text
