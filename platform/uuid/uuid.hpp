#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

// Thrown by the OrThrow parsers. The message never repeats the input text.
class UuidFormatError : public std::invalid_argument {
 public:
  UuidFormatError();
};

// A 16-byte UUID held as its bytes in network order. A plain value:
// trivially copyable, ordered byte by byte, so version 7 ids order by their
// creation millisecond. The all-zero value (Nil) means "none given".
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;  // Nil
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static constexpr Uuid Nil() { return Uuid(); }

  // Accepts 32 hex digits; the 36-character 8-4-4-4-12 form; that form in
  // braces or parentheses. Hex digits in either case; ASCII white space
  // around the text is ignored.
  static std::optional<Uuid> ParseLenient(std::string_view text);
  // Accepts only the 36-character 8-4-4-4-12 form, hex in either case,
  // nothing around it.
  static std::optional<Uuid> ParseStrict(std::string_view text);
  static Uuid ParseLenientOrThrow(std::string_view text);
  static Uuid ParseStrictOrThrow(std::string_view text);

  // Version 7: 48-bit Unix milliseconds (UTC) big-endian, then version and
  // variant bits, the other 74 bits random (getrandom). Ids of one
  // millisecond are in random order. Thread-safe.
  static Uuid NewV7();
  // Fills every element of `ids` with a new version 7 id, from one clock
  // reading and one request for random bytes: far cheaper per id than NewV7
  // when a batch needs many.
  static void NewV7(std::span<Uuid> ids);
  // The same layout from given parts; `random` fills the 74 random bits.
  static Uuid MakeV7(std::uint64_t unix_ms,
                     const std::array<std::uint8_t, 10>& random);

  constexpr const Bytes& bytes() const { return bytes_; }
  constexpr bool is_nil() const { return *this == Uuid(); }
  // The version nibble (7 for NewV7).
  constexpr int version() const { return bytes_[6] >> 4; }

  // 36 characters, lower case: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
  std::string ToString() const;
  // 32 lower-case hex digits, no hyphens (used in table names).
  std::string ToHex32() const;
  // Writes the 36-character form to `out` (room for 36 chars; no NUL).
  void WriteTo(char* out) const;

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::Uuid> {
  std::size_t operator()(const quorvex::Uuid& id) const noexcept;
};
