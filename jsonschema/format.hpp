#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::jsonschema {

// True when `value` is a valid instance of `format`, or when `format` is not
// one this library knows (unknown formats pass). Only called for strings.
// Format names are matched exactly (case-sensitive); the checks are the same
// for every dialect and are safe to call from any thread.
bool CheckFormat(std::string_view format, std::string_view value);

// True when the library knows `format`.
bool IsKnownFormat(std::string_view format);

// The check of a known format, for callers that resolve a format once (when
// a schema is compiled) and then check many values; nullptr when `format` is
// unknown. The function is the one CheckFormat calls.
using FormatCheck = bool (*)(std::string_view value);
FormatCheck FindFormatCheck(std::string_view format);

// The parsed forms of the formats whose values are also stored as typed key
// columns. Each parser accepts exactly the texts that CheckFormat accepts for
// its format, so a value that passed validation always converts.

// A calendar date of the proleptic Gregorian calendar, year 1 to 9999.
struct CivilDate {
  int year = 1;
  int month = 1;
  int day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// A "date-time" value as written: the local date and time and its offset.
struct DateTimeValue {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  // 60 only for a leap second, which is always 23:59:60 in UTC.
  int second = 0;
  // The second fraction truncated to nanoseconds (the text may hold more
  // digits; truncation never changes a rounding to microseconds).
  std::int32_t nanosecond = 0;
  // Minutes east of UTC; "Z" and "-00:00" give 0.
  int offset_minutes = 0;
  friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

// "date": full-date of RFC 3339 ("2024-02-29").
std::optional<CivilDate> ParseDate(std::string_view text);

// "date-time": date-time of RFC 3339 ("1998-12-31T23:59:60Z"); "T" and "Z"
// in either case. The instant in UTC also lies within the years 1 to 9999.
std::optional<DateTimeValue> ParseDateTime(std::string_view text);

// "uuid": 8-4-4-4-12 hexadecimal digits in either case, bytes in text order.
std::optional<std::array<std::uint8_t, 16>> ParseUuid(std::string_view text);

}  // namespace quorvex::jsonschema
