/*
 * Converts between time points and PostgreSQL's ISO timestamp text. Format floors a microsecond
 * UTC time point to its day and splits it into a civil date and a time of day. It writes the
 * fields zero padded, drops the fraction's trailing zeros, and adds "+00" for timestamptz and "
 * BC" for years at or before 0. Parse reads the text once with a Scanner, whose position only
 * moves forward, taking the fields in their fixed order; it then checks ranges and builds the time
 * point, subtracting any offset. Local timestamps go through the same code by reusing their epoch
 * count as a UTC count.
 */
#include "shared/infrastructure/db/timestamp_text.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace quorvex::shared::infrastructure::database {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using UtcMicros = std::chrono::sys_time<microseconds>;

// Writes zeros until the digit count reaches `width`, then the digits, and keeps a longer value
// whole: (7, 2) gives "07" and (12345, 4) gives "12345".
void AppendPadded(std::string& out, std::int64_t value, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (int i = static_cast<int>(end - buffer); i < width; ++i) out += '0';
  out.append(buffer, end);
}

// Both kinds of timestamp share the civil arithmetic; a local time is
// handled as if it were UTC.
std::string Format(UtcMicros value, bool with_zone) {
  // The two extremes are matched before any arithmetic, so they never reach the range check below.
  if (value == UtcMicros::max()) return "infinity";
  if (value == UtcMicros::min()) return "-infinity";
  auto day = std::chrono::floor<days>(value);
  // std::chrono::year holds -32767..32767.
  if (day.time_since_epoch().count() < -12687429 ||
      day.time_since_epoch().count() > 11248737) {
    // Throwing here stops year_month_day from being built with a year it cannot hold.
    throw std::out_of_range("Timestamp out of the supported range.");
  }
  std::chrono::year_month_day date(day);
  // Flooring to days rounds down also before the epoch, so value - day is always a time of day
  // from 0 up to just under 24 hours.
  std::chrono::hh_mm_ss<microseconds> time(value - day);
  int year = static_cast<int>(date.year());
  bool before_christ = year <= 0;
  // Year 0 is 1 BC and year -1 is 2 BC: 1 - 0 = 1 and 1 - (-1) = 2.
  if (before_christ) year = 1 - year;
  std::string out;
  out.reserve(32);
  AppendPadded(out, year, 4);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += ' ';
  AppendPadded(out, time.hours().count(), 2);
  out += ':';
  AppendPadded(out, time.minutes().count(), 2);
  out += ':';
  AppendPadded(out, time.seconds().count(), 2);
  std::int64_t micros = time.subseconds().count();
  if (micros != 0) {
    std::string fraction;
    // Six digits are padded, then trailing zeros are trimmed: 120000 becomes "120000", then "12",
    // written as ".12". The trimming loop ends because micros is not zero.
    AppendPadded(fraction, micros, 6);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  // The offset comes before " BC", the order in which Parse reads them.
  if (with_zone) out += "+00";
  if (before_christ) out += " BC";
  return out;
}

// A cursor over the text. Every Take consumes only on a match, so a failed one leaves the position
// as it was and the caller can try another character, as Parse does with ' ' or 'T' and with '+'
// or '-'.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool TakeText(std::string_view word) {
    // substr stops at the end of the text, so a shorter remainder simply does not match.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Between `min` and `max` digits; their count in `*count` when given.
  std::optional<std::int64_t> Digits(int min, int max, int* count = nullptr) {
    std::size_t start = pos_;
    std::int64_t value = 0;
    // Stops at `max` digits or at the first non-digit; with the maximums Parse passes (at most 6)
    // the value cannot overflow.
    while (pos_ < text_.size() &&
           pos_ - start < static_cast<std::size_t>(max) && text_[pos_] >= '0' &&
           text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    int taken = static_cast<int>(pos_ - start);
    if (taken < min) return std::nullopt;
    if (count != nullptr) *count = taken;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<UtcMicros> Parse(std::string_view text, bool with_zone) {
  if (text == "infinity") return UtcMicros::max();
  if (text == "-infinity") return UtcMicros::min();
  Scanner s(text);
  // The year is read unsigned here; " BC" is applied only after the offset.
  auto year = s.Digits(4, 6);
  if (!year || !s.Take('-')) return std::nullopt;
  auto month = s.Digits(2, 2);
  if (!month || !s.Take('-')) return std::nullopt;
  auto day = s.Digits(2, 2);
  if (!day || !(s.Take(' ') || s.Take('T'))) return std::nullopt;
  auto hour = s.Digits(2, 2);
  if (!hour || !s.Take(':')) return std::nullopt;
  auto minute = s.Digits(2, 2);
  if (!minute || !s.Take(':')) return std::nullopt;
  auto second = s.Digits(2, 2);
  if (!second) return std::nullopt;
  std::int64_t micros = 0;
  if (s.Take('.')) {
    int count = 0;
    auto fraction = s.Digits(1, 6, &count);
    if (!fraction) return std::nullopt;
    micros = *fraction;
    // Scales the fraction by its digit count: ".5" reads 5 with count 1 and becomes 500000
    // microseconds.
    for (int i = count; i < 6; ++i) micros *= 10;
  }
  seconds offset{0};
  if (with_zone) {
    int sign = s.Take('+') ? 1 : (s.Take('-') ? -1 : 0);
    // A timestamptz must carry an offset; neither '+' nor '-' gives no value.
    if (sign == 0) return std::nullopt;
    auto offset_hours = s.Digits(2, 2);
    if (!offset_hours) return std::nullopt;
    std::int64_t total = *offset_hours * 3600;
    if (s.Take(':')) {
      auto offset_minutes = s.Digits(2, 2);
      if (!offset_minutes) return std::nullopt;
      total += *offset_minutes * 60;
      if (s.Take(':')) {
        auto offset_seconds = s.Digits(2, 2);
        if (!offset_seconds) return std::nullopt;
        total += *offset_seconds;
      }
    }
    // For "-05:30", total is 19800 and the offset is -19800 s; subtracting it below turns 10:00
    // local into 15:30 UTC.
    offset = seconds(sign * total);
  }
  std::int64_t civil_year = *year;
  // " BC" follows the offset: 1 BC becomes year 0 and 44 BC becomes year -43.
  if (s.TakeText(" BC")) civil_year = 1 - civil_year;
  // Checked only after everything is read: leftover text, a year std::chrono::year cannot hold, or
  // an hour, minute or second out of range (a second of 60 included) gives no value.
  if (!s.AtEnd() || civil_year < -32767 || civil_year > 32767 || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  std::chrono::year_month_day date{
      std::chrono::year(static_cast<int>(civil_year)),
      std::chrono::month(static_cast<unsigned>(*month)),
      std::chrono::day(static_cast<unsigned>(*day))};
  // ok() rejects a day the month lacks, such as February 30, or February 29 outside a leap year.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + hours(*hour) + minutes(*minute) +
         seconds(*second) + microseconds(micros) - offset;
}

}  // namespace

std::string FormatTimestampTz(TimestampTz value) { return Format(value, true); }

std::string FormatTimestamp(Timestamp value) {
  // The local count is taken as a UTC count, so the wall-clock fields are written as they stand
  // and no zone is added.
  return Format(UtcMicros(value.time_since_epoch()), false);
}

std::optional<TimestampTz> ParseTimestampTz(std::string_view text) {
  return Parse(text, true);
}

std::optional<Timestamp> ParseTimestamp(std::string_view text) {
  // Without a zone no offset is read or subtracted, and the result's count becomes the local
  // count.
  auto utc = Parse(text, false);
  if (!utc) return std::nullopt;
  return Timestamp(utc->time_since_epoch());
}

}  // namespace quorvex::shared::infrastructure::database
