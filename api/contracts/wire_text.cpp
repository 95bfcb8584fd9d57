/*
 * Turns the scalar values of bodies into text and back: 32-bit integers, and timestamps as ISO
 * 8601 in UTC with at most six fraction digits. The parsers test each character position and range
 * themselves and answer an empty optional instead of throwing. The writers build text in a local
 * buffer and append it to the caller's string without clearing it.
 */
#include "api/contracts/wire_text.hpp"

#include <charconv>
#include <chrono>
#include <limits>

namespace quorvex::api::contracts {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly `count` digits at text[at]; nothing when any is missing.
std::optional<int> Digits(std::string_view text, std::size_t at,
                          std::size_t count) {
  // Checks that the whole run fits before reading, so a short text yields nothing instead of
  // reading past its end.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32Text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Empty text or a lone sign has no digits and fails.
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, which has room for the minimum.
  std::int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    // Checking the running negative after each digit stops long inputs early: "-2147483648" ends
    // exactly at the minimum, while "2147483648" passes here and is refused below once negated.
    value = value * 10 - (c - '0');
    if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

void AppendInt32(std::string& out, std::int32_t value) {
  // Eleven characters hold the longest value, "-2147483648"; to_chars writes no terminator, so
  // only up to result.ptr is appended.
  char buffer[12];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {

// Writes `value` as exactly `width` digits (leading zeros) and returns the
// end; `value` has at most `width` digits.
char* PutDigits(char* out, unsigned long long value, int width) {
  // Fills from the right: PutDigits(p, 5, 4) writes "0005".
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

void AppendTimestamp(std::string& out, shared::models::Timestamp value) {
  using namespace std::chrono;
  // floor keeps times before 1970 on their own day, so value - day is never negative.
  const sys_days day = floor<days>(value);
  const year_month_day date(day);
  const hh_mm_ss<microseconds> time(value - day);
  const int year = static_cast<int>(date.year());
  // "-yyyyy-MM-ddTHH:mm:ss.ffffffZ" at the longest.
  char text[40];
  char* end = text;
  // A negative year gets a sign, years past 9999 are written in full, and others are padded to
  // four digits: year 5 becomes "0005".
  if (year < 0) *end++ = '-';
  const unsigned magnitude = static_cast<unsigned>(year < 0 ? -year : year);
  end = magnitude > 9999 ? std::to_chars(end, end + 8, magnitude).ptr
                         : PutDigits(end, magnitude, 4);
  *end++ = '-';
  end = PutDigits(end, static_cast<unsigned>(date.month()), 2);
  *end++ = '-';
  end = PutDigits(end, static_cast<unsigned>(date.day()), 2);
  *end++ = 'T';
  end =
      PutDigits(end, static_cast<unsigned long long>(time.hours().count()), 2);
  *end++ = ':';
  end = PutDigits(end, static_cast<unsigned long long>(time.minutes().count()),
                  2);
  *end++ = ':';
  end = PutDigits(end, static_cast<unsigned long long>(time.seconds().count()),
                  2);
  auto fraction = static_cast<unsigned long long>(time.subseconds().count());
  if (fraction != 0) {
    int width = 6;
    // Trailing zeros are dropped from the microseconds: 123000 becomes 123 with width 3, ".123",
    // while 500 becomes 5 with width 4, ".0005".
    while (fraction % 10 == 0) {
      fraction /= 10;
      --width;
    }
    *end++ = '.';
    end = PutDigits(end, fraction, width);
  }
  *end++ = 'Z';
  out.append(text, end);
}

std::optional<shared::models::Timestamp> ParseTimestamp(std::string_view text) {
  using namespace std::chrono;
  const auto year = Digits(text, 0, 4);
  const auto month = Digits(text, 5, 2);
  const auto day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2);
  const auto minute = Digits(text, 14, 2);
  const auto second = Digits(text, 17, 2);
  // The digit runs are tested first and the run at 17 needs 19 characters, so short-circuiting
  // keeps the separator indexes in range.
  if (!year || !month || !day || !hour || !minute || !second ||
      text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year(*year),
                            std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects dates that do not exist, such as February 30 or month 13.
  if (!date.ok()) return std::nullopt;
  std::size_t at = 19;
  long long micros = 0;
  if (at < text.size() && text[at] == '.') {
    const std::size_t begin = ++at;
    while (at < text.size() && IsDigit(text[at])) {
      // Digits past the sixth are counted but not added, and a short fraction is scaled up: ".5"
      // gives 500000 microseconds and ".1234567" gives 123456.
      if (at - begin < 6) micros = micros * 10 + (text[at] - '0');
      ++at;
    }
    const std::size_t count = at - begin;
    if (count == 0 || count > 7) return std::nullopt;
    for (std::size_t i = count; i < 6; ++i) micros *= 10;
  }
  minutes offset{0};
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const auto offset_hours = Digits(text, at + 1, 2);
    const auto offset_minutes = Digits(text, at + 4, 2);
    // Both digit pairs present means the text reaches at + 5, so text[at + 3] is in range.
    if (!offset_hours || !offset_minutes || text[at + 3] != ':' ||
        *offset_hours > 23 || *offset_minutes > 59) {
      return std::nullopt;
    }
    offset = hours(*offset_hours) + minutes(*offset_minutes);
    // The offset is subtracted below to reach UTC: "+05:30" takes 5 h 30 min off, "-05:30" adds
    // them.
    if (text[at] == '-') offset = -offset;
    at += 6;
  }
  // Trailing text of any kind fails; with no designator the offset stays zero and the time counts
  // as UTC.
  if (at != text.size()) return std::nullopt;
  return shared::models::Timestamp(sys_days(date)) + hours(*hour) +
         minutes(*minute) + seconds(*second) + microseconds(micros) - offset;
}

}  // namespace quorvex::api::contracts
