#include "platform/json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quorvex::json {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number literal: optional '-', integer digits, optional
// fraction digits, optional exponent. Offsets point into the literal.
struct LiteralParts {
  bool negative = false;
  // Either "0" or a run of digits not starting with '0'.
  std::string_view integer;
  std::string_view fraction;
  std::int64_t exponent = 0;  // saturated at +-10^15
};

// Returns nothing for any text outside the grammar. For example, "01" reads the integer "0", then
// fails the final check because '1' is left over.
std::optional<LiteralParts> SplitLiteral(std::string_view text) {
  LiteralParts parts;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    parts.negative = true;
    ++i;
  }
  const std::size_t int_begin = i;
  if (i >= text.size()) return std::nullopt;
  if (text[i] == '0') {
    ++i;
  } else if (IsDigit(text[i])) {
    while (i < text.size() && IsDigit(text[i])) ++i;
  } else {
    return std::nullopt;
  }
  parts.integer = text.substr(int_begin, i - int_begin);
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_begin = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // A '.' with no digit after it, as in "1.", is refused.
    if (i == frac_begin) return std::nullopt;
    parts.fraction = text.substr(frac_begin, i - frac_begin);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    const std::size_t exp_begin = i;
    std::int64_t exponent = 0;
    constexpr std::int64_t kSaturation = 1'000'000'000'000'000;
    while (i < text.size() && IsDigit(text[i])) {
      // Digits read after the exponent reaches 10^15 are not added, so it stays below 10^16 and an
      // exponent of any length cannot overflow.
      if (exponent < kSaturation) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    parts.exponent = exp_negative ? -exponent : exponent;
  }
  if (i != text.size()) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<Number> Number::FromLiteral(std::string_view text) {
  if (!SplitLiteral(text)) return std::nullopt;
  return Number(std::string(text));
}

Number Number::FromInt(std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Number(std::string(buffer, result.ptr));
}

Number Number::FromDouble(double value) {
  char buffer[32];
  // With no format argument, to_chars writes the shortest text that reads back as the same double,
  // e.g. "0.1" for 0.1.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Number(std::string(buffer, result.ptr));
}

std::optional<std::int64_t> Number::ToInt64() const {
  auto parts = SplitLiteral(text_);
  if (!parts) return std::nullopt;
  // Digits of the value with the decimal point moved by the exponent.
  std::string digits(parts->integer);
  digits.append(parts->fraction);
  // All-zero digits are 0 whatever the exponent, so "0e1000000000000000000" answers 0 before the
  // point is computed.
  if (digits.find_first_not_of('0') == std::string::npos) return 0;
  // The count of digits left of the decimal point once the exponent is applied. "1e2" gives digits
  // "1" and point 3; "0.0001e4" gives digits "00001" and point 5.
  std::int64_t point =
      static_cast<std::int64_t>(parts->integer.size()) + parts->exponent;
  // Every digit right of the point must be zero.
  for (std::int64_t k = std::max<std::int64_t>(point, 0);
       k < static_cast<std::int64_t>(digits.size()); ++k) {
    if (digits[k] != '0') return std::nullopt;
  }
  if (point <= 0) return 0;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  // Positions past the stored digits are zeros added by the exponent. A huge point does not loop
  // that far, since the overflow check returns once the magnitude would pass 2^63.
  for (std::int64_t k = 0; k < point; ++k) {
    const int d =
        k < static_cast<std::int64_t>(digits.size()) ? digits[k] - '0' : 0;
    // The bound is 2^63, not INT64_MAX, so the magnitude of "-9223372036854775808" fits; the sign
    // checks below refuse that magnitude for a positive number.
    if (magnitude > (kLimit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  if (parts->negative) {
    if (magnitude > kLimit) return std::nullopt;
    // Negating in unsigned arithmetic and converting gives INT64_MIN for a magnitude of 2^63
    // without signed overflow.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int32_t> Number::ToInt32() const {
  auto v = ToInt64();
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> Number::ToDouble() const {
  double value = 0;
  auto [ptr, ec] =
      std::from_chars(text_.data(), text_.data() + text_.size(), value);
  if (ec == std::errc() && ptr == text_.data() + text_.size()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range is either overflow (no value) or underflow (zero).
  auto parts = SplitLiteral(text_);
  if (!parts) return std::nullopt;
  // Here from_chars found the value outside double range. Trace: "1e-400" has no leading zeros and
  // magnitude 1 - 0 - 400 = -399, so it is zero; "1e400" has magnitude 401 and gives nothing.
  std::size_t lead = 0;
  std::string digits(parts->integer);
  digits.append(parts->fraction);
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  const std::int64_t magnitude =
      static_cast<std::int64_t>(parts->integer.size()) -
      static_cast<std::int64_t>(lead) + parts->exponent;
  if (lead == digits.size() || magnitude < 0)
    return parts->negative ? -0.0 : 0.0;
  return std::nullopt;
}

const Value* Value::Find(std::string_view name) const {
  const Object* object = std::get_if<Object>(&data_);
  if (object == nullptr) return nullptr;
  // Most names differ in length or first byte, which settles them without
  // a call to compare the rest.
  const std::size_t size = name.size();
  const char first = size != 0 ? name[0] : '\0';
  // Scanning from the end makes the last duplicate name win.
  for (auto it = object->rbegin(); it != object->rend(); ++it) {
    const std::string& n = it->name;
    if (n.size() != size) continue;
    if (size != 0 &&
        (n[0] != first || std::memcmp(n.data(), name.data(), size) != 0))
      continue;
    return &it->value;
  }
  return nullptr;
}

Value* Value::Find(std::string_view name) {
  return const_cast<Value*>(std::as_const(*this).Find(name));
}

void Value::PushBack(Value v) {
  std::get<Array>(data_).push_back(std::move(v));
}

void Value::Add(std::string name, Value v) {
  std::get<Object>(data_).push_back(Member{std::move(name), std::move(v)});
}

// Iterative, so that comparing deep values cannot exhaust the stack.
bool operator==(const Value& a, const Value& b) {
  // Pairs still to compare live on this heap vector, so nesting depth costs memory rather than
  // call stack.
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->data_.index() != y->data_.index()) return false;
    switch (x->kind()) {
      case Kind::kUndefined:
      case Kind::kNull:
        break;
      case Kind::kBoolean:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Kind::kNumber:
        if (x->as_number() != y->as_number()) return false;
        break;
      case Kind::kString:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Kind::kArray: {
        const Array& xa = x->as_array();
        const Array& ya = y->as_array();
        if (xa.size() != ya.size()) return false;
        for (std::size_t i = 0; i < xa.size(); ++i) {
          pending.emplace_back(&xa[i], &ya[i]);
        }
        break;
      }
      case Kind::kObject: {
        const Object& xo = x->as_object();
        const Object& yo = y->as_object();
        if (xo.size() != yo.size()) return false;
        for (std::size_t i = 0; i < xo.size(); ++i) {
          // Names are compared position by position, so the same members in another order are
          // unequal.
          if (xo[i].name != yo[i].name) return false;
          pending.emplace_back(&xo[i].value, &yo[i].value);
        }
        break;
      }
    }
  }
  return true;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kUndefined:
      return "undefined";
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "unknown";
}

}  // namespace quorvex::json
