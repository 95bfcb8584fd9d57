#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvex::jsonschema {

// A JSON number literal read as an exact decimal of any magnitude, without a
// detour through binary floating point: "19.99", "1.0", "1e400" and
// "123456789012345678901234567890" keep their exact values. The view
// borrows the literal text, which must outlive it.
class Decimal {
 public:
  // `literal` must be a valid JSON number literal.
  explicit Decimal(std::string_view literal);

  bool is_zero() const { return count_ == 0; }
  bool negative() const { return negative_ && count_ != 0; }
  // "1.0", "1e2" and "-0" are integers; "1.5" and "1e-1" are not.
  bool IsInteger() const { return count_ == 0 || exponent_ >= 0; }
  // The value as a non-negative integer, saturated at UINT64_MAX; nothing
  // when the value is negative or not an integer.
  bool ToCount(std::uint64_t& out) const;

  // -1, 0 or 1 as a is below, equal to or above b.
  friend int Compare(const Decimal& a, const Decimal& b);
  // True when a / b is an integer. b must not be zero. Operands too large to
  // divide within a fixed work bound answer false.
  friend bool IsMultipleOf(const Decimal& a, const Decimal& b);

  // The i-th significant digit (0 is the most significant), as 0..9.
  int Digit(std::size_t i) const;
  std::size_t digit_count() const { return count_; }
  // The value is the significant digits times 10 to this power.
  std::int64_t exponent() const { return exponent_; }

 private:
  std::string_view int_;
  std::string_view frac_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::int64_t exponent_ = 0;
  bool negative_ = false;
};

// Reads a plain integer literal ("-12": no fraction, no exponent) of up to
// eighteen digits, so that it always fits. Most numbers in instances are of
// this form, and compare that way without a Decimal.
inline bool ReadSmallInteger(std::string_view literal, std::int64_t& out) {
  const bool negative = !literal.empty() && literal[0] == '-';
  const std::string_view digits = literal.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 18) return false;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace quorvex::jsonschema
