/*
 * Parses value texts into double, 32-bit integer, boolean and timestamp values without any locale,
 * checking the whole trimmed text by hand before converting. ParseInvariantDouble builds a cleaned
 * copy that std::from_chars accepts, and tracks the decimal magnitude so an out-of-range result
 * can be classed as overflow or underflow. ParseInvariantInt32 accumulates in 64 bits.
 * ParseInvariantDateTimeOffset reads fixed-width fields through Digits, which advances the shared
 * position only on success. Every failure goes through ThrowFormat or ThrowOverflow, whose
 * messages name the subject and never the text.
 */
#include "shared/infrastructure/query/invariant_parsers.hpp"

#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/text/ascii.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using exceptions::FormatError;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

using text::TrimAsciiSpace;

[[noreturn]] void ThrowFormat(std::string_view subject, std::string_view type) {
  throw FormatError("The text for " + std::string(subject) +
                    " is not a valid " + std::string(type) + ".");
}

[[noreturn]] void ThrowOverflow(std::string_view subject,
                                std::string_view type) {
  throw std::overflow_error("The value for " + std::string(subject) +
                            " is too large or too small for " +
                            std::string(type) + ".");
}

// Reads `count` digits at `pos` as a number, or -1.
int Digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // pos never passes the text's end, so the subtraction cannot wrap. On failure pos stays where it
  // was.
  if (text.size() - pos < count) return -1;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

}  // namespace

double ParseInvariantDouble(std::string_view text, std::string_view subject) {
  constexpr std::string_view kType = "Double";
  text = TrimAsciiSpace(text);
  std::string cleaned;
  std::size_t pos = 0;
  // A '+' is dropped because std::from_chars rejects a leading plus; a '-' is kept.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') cleaned += '-';
    ++pos;
  }
  // Decimal magnitude of the mantissa's leading digit, for out-of-range
  // results: above 0 the value is huge, otherwise it is tiny.
  long magnitude = 0;
  bool nonzero_seen = false;
  std::size_t mantissa_digits = 0;
  // Commas are skipped, not copied, so "1,000" becomes "1000". ",5" fails because no digit
  // precedes the comma, and repeated commas such as "1,,0" pass.
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsDigit(c)) {
      cleaned += c;
      ++mantissa_digits;
      if (c != '0') nonzero_seen = true;
      // magnitude counts integer digits from the first nonzero one: "0012" gives 2.
      if (nonzero_seen) ++magnitude;
    } else if (c == ',' && mantissa_digits > 0) {
      // Group separator: allowed once a digit was seen.
    } else {
      break;
    }
    ++pos;
  }
  // Commas are not accepted after the point.
  if (pos < text.size() && text[pos] == '.') {
    cleaned += '.';
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      if (!nonzero_seen) {
        if (text[pos] != '0') {
          nonzero_seen = true;
        } else {
          // Leading fraction zeros lower the magnitude: "0.001" ends with magnitude -2.
          --magnitude;
        }
      }
      cleaned += text[pos++];
      ++mantissa_digits;
    }
  }
  // Fraction digits count too, so ".5" and "5." pass while "." or "-" alone fail.
  if (mantissa_digits == 0) ThrowFormat(subject, kType);
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    cleaned += 'e';
    ++pos;
    std::string exponent;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      if (text[pos] == '-') exponent += '-';
      ++pos;
    }
    const std::size_t digits_start = pos;
    while (pos < text.size() && IsDigit(text[pos])) exponent += text[pos++];
    // An exponent mark with no digits, as in "1e" or "1e+", is a format error.
    if (pos == digits_start) ThrowFormat(subject, kType);
    cleaned += exponent;
    long exponent_value = 0;
    const auto [end, ec] = std::from_chars(
        exponent.data(), exponent.data() + exponent.size(), exponent_value);
    (void)end;
    // An exponent too large for long is clamped to half the range, so adding it to magnitude
    // cannot overflow.
    if (ec == std::errc::result_out_of_range) {
      exponent_value = exponent.front() == '-'
                           ? std::numeric_limits<long>::min() / 2
                           : std::numeric_limits<long>::max() / 2;
    }
    magnitude += exponent_value;
  }
  if (pos != text.size()) ThrowFormat(subject, kType);
  // An all-zero mantissa returns a signed zero at once, whatever its exponent: "-0e5" gives -0.0.
  if (!nonzero_seen) return cleaned.front() == '-' ? -0.0 : 0.0;

  double value = 0;
  const auto [end, ec] =
      std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), value);
  // from_chars reports both huge and tiny results as out of range, so magnitude decides which.
  // "1e400" reaches 401 and overflows, while "1e-400" reaches -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude > 0) ThrowOverflow(subject, "a Double");
    return cleaned.front() == '-' ? -0.0 : 0.0;
  }
  // Anything from_chars leaves unread is a format error.
  if (ec != std::errc() || end != cleaned.data() + cleaned.size()) {
    ThrowFormat(subject, kType);
  }
  return value;
}

std::int32_t ParseInvariantInt32(std::string_view text,
                                 std::string_view subject) {
  constexpr std::string_view kType = "Int32";
  text = TrimAsciiSpace(text);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // An empty text or a lone sign fails.
  if (digits.empty()) ThrowFormat(subject, kType);
  // Every character is checked before accumulating, so "99999999999x" is a format error, not an
  // overflow.
  for (const char c : digits) {
    if (!IsDigit(c)) ThrowFormat(subject, kType);
  }
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    // The bound 2^31 still lets "-2147483648" through, and any longer digit run stops early, so
    // the 64-bit accumulator cannot overflow.
    if (value > std::int64_t{1} << 31) ThrowOverflow(subject, "an Int32");
  }
  if (negative) value = -value;
  // Rejects "2147483648" without a minus, the one value the loop bound lets past.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    ThrowOverflow(subject, "an Int32");
  }
  return static_cast<std::int32_t>(value);
}

bool ParseInvariantBoolean(std::string_view text, std::string_view subject) {
  text = TrimAsciiSpace(text);
  if (text::EqualsIgnoringAsciiCase(text, "true")) return true;
  if (text::EqualsIgnoringAsciiCase(text, "false")) return false;
  // ThrowFormat never returns, so no return statement follows.
  ThrowFormat(subject, "Boolean");
}

database::TimestampTz ParseInvariantDateTimeOffset(std::string_view text,
                                                   std::string_view subject) {
  using namespace std::chrono;
  constexpr std::string_view kType = "date and time";
  text = TrimAsciiSpace(text);
  std::size_t pos = 0;
  // The year must be exactly four digits. year < 1 below rejects both "0000" and the -1 failure
  // value.
  const int year = Digits(text, pos, 4);
  const bool dash1 = pos < text.size() && text[pos++] == '-';
  const int month = Digits(text, pos, 2);
  const bool dash2 = pos < text.size() && text[pos++] == '-';
  const int day = Digits(text, pos, 2);
  if (year < 1 || !dash1 || month < 0 || !dash2 || day < 0) {
    ThrowFormat(subject, kType);
  }
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Rejects month 0 or 13, and a day past the month's end, such as day 31 in a 30-day month.
  if (!date.ok()) ThrowFormat(subject, kType);

  int hour = 0;
  int minute = 0;
  int second = 0;
  microseconds fraction{0};
  // Without this separator only the date is read, and the time stays midnight.
  if (pos < text.size() &&
      (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
    ++pos;
    hour = Digits(text, pos, 2);
    const bool colon = pos < text.size() && text[pos++] == ':';
    minute = Digits(text, pos, 2);
    if (hour < 0 || hour > 23 || !colon || minute < 0 || minute > 59) {
      ThrowFormat(subject, kType);
    }
    // Seconds are optional, and a fraction is read only after seconds.
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      second = Digits(text, pos, 2);
      if (second < 0 || second > 59) ThrowFormat(subject, kType);
      if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        // The first fraction digit is worth 100000 microseconds: ".25" gives 250000. After six
        // digits the scale reaches 0, so later digits add nothing.
        std::int64_t scale = 100000;
        const std::size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos])) {
          fraction += microseconds((text[pos] - '0') * scale);
          scale /= 10;
          ++pos;
        }
        // A point or comma with no digits after it fails.
        if (pos == start) ThrowFormat(subject, kType);
      }
    }
  }

  // The fields are combined as if they were UTC; the offset is applied below.
  const sys_seconds wall =
      sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  if (pos == text.size()) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets the C library decide whether daylight saving applies to this local time in the
    // process's time zone.
    local.tm_isdst = -1;
    const std::time_t utc = std::mktime(&local);
    if (utc == static_cast<std::time_t>(-1)) ThrowFormat(subject, kType);
    // std::tm holds whole seconds, so the fraction is added back afterwards.
    return sys_seconds(seconds(utc)) + fraction;
  }

  minutes offset{0};
  // 'Z' leaves the offset at zero.
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const bool negative = text[pos++] == '-';
    const int offset_hours = Digits(text, pos, 2);
    int offset_minutes = 0;
    // Offset minutes are optional at the very end. If anything follows the hours, an optional
    // colon then two digits are required, so "+0530" and "+05:30" pass and "+05:" fails.
    if (pos < text.size()) {
      if (text[pos] == ':') ++pos;
      offset_minutes = Digits(text, pos, 2);
    }
    // The total offset may not exceed 14 hours in either direction.
    if (offset_hours < 0 || offset_hours > 14 || offset_minutes < 0 ||
        offset_minutes > 59 || offset_hours * 60 + offset_minutes > 14 * 60) {
      ThrowFormat(subject, kType);
    }
    offset = minutes(offset_hours * 60 + offset_minutes);
    if (negative) offset = -offset;
  }
  // Any other character after the time, or anything after the offset, is a format error.
  if (pos != text.size()) ThrowFormat(subject, kType);
  // Subtracting the offset turns the wall time into UTC: 10:00+02:00 gives 08:00 UTC.
  return wall - offset + fraction;
}

}  // namespace quorvex::shared::infrastructure::extensions
