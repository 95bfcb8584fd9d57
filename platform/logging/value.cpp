/*
 * Formats a Value as culture-invariant text: AppendTo visits the variant, reduces the hole's
 * format to a NumberFormat for numbers, and sends integers to AppendInteger and doubles to
 * AppendDouble, both built on std::to_chars, which never reads the locale. Pattern formats such as
 * "0.0#" are printed fixed and then reshaped by ShapeFixed. A format that does not parse, or does
 * not apply to the number's kind, gives the default form; text, booleans and null ignore the
 * format.
 */
#include "platform/logging/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvex::logging {
namespace {

// A numeric format of a log template hole, reduced to what templates use.
struct NumberFormat {
  enum class Kind { kDefault, kFixed, kDigits, kHex, kPattern };
  Kind kind = Kind::kDefault;
  bool upper = false;
  int precision = 0;  // kFixed: decimals; kDigits/kHex: minimum digits
  // kPattern ("0.00#"): minimum integer digits, minimum and maximum decimals.
  int min_int = 0;
  int min_frac = 0;
  int max_frac = 0;
};

// Larger counts give the default form; at 30 decimals the widest fixed double (sign, 309 integer
// digits, point, 30 decimals) still fits the 512-byte buffer in AppendDouble.
constexpr int kMaxPrecision = 30;

NumberFormat ParseNumberFormat(std::string_view f) {
  NumberFormat nf;
  if (f.empty()) return nf;
  const char head = f[0];
  if (head == 'F' || head == 'f' || head == 'D' || head == 'd' || head == 'X' ||
      head == 'x') {
    int n = -1;
    if (f.size() == 1) {
      // A bare F means two decimals (3 gives "3.00"); a bare D or X means no padding.
      n = (head == 'F' || head == 'f') ? 2 : 0;
    } else {
      const auto r = std::from_chars(f.data() + 1, f.data() + f.size(), n);
      // Trailing characters, as in "F2x", give the default form.
      if (r.ec != std::errc() || r.ptr != f.data() + f.size()) return nf;
    }
    if (n < 0 || n > kMaxPrecision) return nf;
    nf.precision = n;
    // Only 'X' gives upper-case hex; 'F'/'f' and 'D'/'d' behave alike.
    nf.upper = head == 'X';
    nf.kind = (head == 'F' || head == 'f')   ? NumberFormat::Kind::kFixed
              : (head == 'D' || head == 'd') ? NumberFormat::Kind::kDigits
                                             : NumberFormat::Kind::kHex;
    return nf;
  }
  // Pattern parsing: '0' counts a required digit, '#' an optional one, so "0.00#" gives min_int 1,
  // min_frac 2, max_frac 3. A second '.' or any other character, as in "N2", gives the default
  // form.
  bool in_fraction = false;
  bool any_digit = false;
  for (char c : f) {
    if (c == '.' && !in_fraction) {
      in_fraction = true;
    } else if (c == '0' || c == '#') {
      any_digit = true;
      if (!in_fraction) {
        if (c == '0') ++nf.min_int;
      } else {
        ++nf.max_frac;
        // A '0' after a '#' still forces every decimal before it.
        if (c == '0') nf.min_frac = nf.max_frac;
      }
    } else {
      return NumberFormat{};
    }
  }
  // A format with no digit, such as ".", is no pattern.
  if (!any_digit || nf.min_int > kMaxPrecision || nf.max_frac > kMaxPrecision) {
    return NumberFormat{};
  }
  nf.kind = NumberFormat::Kind::kPattern;
  return nf;
}

// 64 bytes hold any 64-bit integer and the shortest text of any double.
void AppendChars(std::string& out, auto value) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Pads the integer part of the number text starting at `start` to `min_int`
// digits, trims optional decimals down to `min_frac`, and drops a lone
// leading "0" when the pattern asks for no integer digit.
void ShapeFixed(std::string& out, std::size_t start, int min_int,
                int min_frac) {
  const std::size_t digits_at = start + (out[start] == '-' ? 1 : 0);
  std::size_t point = out.find('.', digits_at);
  if (point != std::string::npos) {
    // Trailing zeros past min_frac go, then a bare '.': "2.00" under "0.##" becomes "2".
    std::size_t keep = point + 1 + static_cast<std::size_t>(min_frac);
    std::size_t last = out.size();
    while (last > keep && out[last - 1] == '0') --last;
    out.resize(last);
    if (out.size() == point + 1) out.resize(point);
  }
  point = out.find('.', digits_at);
  const std::size_t int_end = point == std::string::npos ? out.size() : point;
  const std::size_t int_digits = int_end - digits_at;
  if (static_cast<int>(int_digits) < min_int) {
    // Zeros go after the sign: -1.2 with min_int 3 becomes "-001.2".
    out.insert(digits_at, static_cast<std::size_t>(min_int) - int_digits, '0');
  } else if (min_int == 0 && int_digits == 1 && out[digits_at] == '0' &&
             point != std::string::npos) {
    out.erase(digits_at, 1);
  }
}

void AppendDouble(std::string& out, double d, const NumberFormat& nf) {
  // NaN and infinities are named before any format applies.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[512];
  switch (nf.kind) {
    case NumberFormat::Kind::kFixed:
    case NumberFormat::Kind::kPattern: {
      // A pattern prints max_frac decimals, with to_chars rounding (12.345678 under "0.0000" gives
      // "12.3457"), and ShapeFixed trims back to min_frac.
      const int decimals =
          nf.kind == NumberFormat::Kind::kFixed ? nf.precision : nf.max_frac;
      const auto r = std::to_chars(buf, buf + sizeof buf, d,
                                   std::chars_format::fixed, decimals);
      const std::size_t start = out.size();
      out.append(buf, r.ptr);
      if (nf.kind == NumberFormat::Kind::kPattern) {
        ShapeFixed(out, start, nf.min_int, nf.min_frac);
      }
      return;
    }
    // D and X formats do not apply to doubles, which print in shortest form, such as "1e+21".
    default:
      AppendChars(out, d);
  }
}

template <class Int>
void AppendInteger(std::string& out, Int i, const NumberFormat& nf) {
  switch (nf.kind) {
    case NumberFormat::Kind::kDigits: {
      const std::size_t start = out.size();
      AppendChars(out, i);
      // Zeros go after the minus sign: -42 under D5 is "-00042".
      const std::size_t digits_at = start + (out[start] == '-' ? 1 : 0);
      const std::size_t n = out.size() - digits_at;
      if (static_cast<int>(n) < nf.precision) {
        out.insert(digits_at, static_cast<std::size_t>(nf.precision) - n, '0');
      }
      return;
    }
    case NumberFormat::Kind::kHex: {
      char buf[32];
      // Signed values are converted to 64-bit unsigned first, so -1 prints as sixteen f digits.
      const auto r = std::to_chars(buf, buf + sizeof buf,
                                   static_cast<std::uint64_t>(i), 16);
      const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
      if (static_cast<int>(n) < nf.precision) {
        out.append(static_cast<std::size_t>(nf.precision) - n, '0');
      }
      for (const char* p = buf; p != r.ptr; ++p) {
        // to_chars writes lower-case letters, and only the digits a-f are at or above 'a'.
        out += (nf.upper && *p >= 'a') ? static_cast<char>(*p - 'a' + 'A') : *p;
      }
      return;
    }
    case NumberFormat::Kind::kFixed:
    case NumberFormat::Kind::kPattern: {
      const std::size_t start = out.size();
      AppendChars(out, i);
      const int decimals =
          nf.kind == NumberFormat::Kind::kFixed ? nf.precision : nf.min_frac;
      if (decimals > 0) {
        out += '.';
        out.append(static_cast<std::size_t>(decimals), '0');
      }
      if (nf.kind == NumberFormat::Kind::kPattern) {
        ShapeFixed(out, start, nf.min_int, nf.min_frac);
      }
      return;
    }
    default:
      AppendChars(out, i);
  }
}

}  // namespace

// The format is parsed again on each call; strings, booleans and null ignore it.
void Value::AppendTo(std::string& out, std::string_view format) const {
  struct Visitor {
    std::string& out;
    std::string_view format;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const {
      AppendInteger(out, i, ParseNumberFormat(format));
    }
    void operator()(std::uint64_t u) const {
      AppendInteger(out, u, ParseNumberFormat(format));
    }
    void operator()(double d) const {
      AppendDouble(out, d, ParseNumberFormat(format));
    }
    void operator()(const std::string& s) const { out += s; }
  };
  std::visit(Visitor{out, format}, data_);
}

std::string Value::ToString(std::string_view format) const {
  std::string out;
  AppendTo(out, format);
  return out;
}

}  // namespace quorvex::logging
