/*
 * Validates the text of JSON Schema "format" values: RFC 3339 dates, times, date-times and
 * durations, IPv4 and IPv6 addresses, UUIDs, RFC 6570 URI templates, and JSON Pointers. A
 * name-to-function table, searched linearly by FindFormatCheck, picks the check for a format name.
 * CheckFormat and IsKnownFormat are built on that lookup. ParseDate, ParseDateTime and ParseUuid
 * also return the parsed value, and the Is* checks for dates wrap them. The UTF-8 decoder and the
 * code-point range tests in format_internal serve the URI template check here.
 */
#include "jsonschema/format.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema {
namespace format_internal {

// Decodes one UTF-8 code point starting at pos and advances pos past it only on success. pos must
// be below text.size(), because the lead byte is read unchecked. Example: bytes C3 A9 give lead
// C3, so length is 2 and value 3, then (3 << 6) | 0x29 = 0xE9 and pos moves by 2.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and 5- or 6-byte leads cannot start a sequence.
    return std::nullopt;
  }
  // pos < size holds here, so the subtraction cannot wrap; this rejects sequences cut off by the
  // end of the text.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80), values above the
  // Unicode range, and UTF-16 surrogate values.
  if (value < minimum || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return value;
}

bool IsUcsChar(char32_t c) {
  if (c >= 0xA0 && c <= 0xD7FF) return true;
  if (c >= 0xF900 && c <= 0xFDCF) return true;
  if (c >= 0xFDF0 && c <= 0xFFEF) return true;
  // Planes 1 to 14, less the two noncharacters at the end of each plane.
  return c >= 0x10000 && c <= 0xEFFFD && (c & 0xFFFF) <= 0xFFFD;
}

// Private-use code points: the BMP private area, plus planes 15 and 16 without their last two code
// points.
bool IsIriPrivate(char32_t c) {
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  return c >= 0xF0000 && c <= 0x10FFFD && (c & 0xFFFF) <= 0xFFFD;
}

bool IsIpv4(std::string_view text) {
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    const std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && IsAsciiDigit(text[pos]) && pos - start < 3) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    if (digits == 0 || value > 255) return false;
    if (digits > 1 && text[start] == '0') return false;
  }
  // Anything after the fourth part, such as a port or a fifth part, is refused.
  return pos == text.size();
}

bool IsIpv6(std::string_view text) {
  std::size_t pos = 0;
  int groups = 0;
  bool compressed = false;
  // A single leading colon can only start "::"; any other leading colon is malformed.
  if (text.starts_with("::")) {
    compressed = true;
    pos = 2;
  } else if (text.starts_with(":")) {
    return false;
  }
  while (pos < text.size()) {
    const std::size_t colon = text.find(':', pos);
    const std::string_view token =
        text.substr(pos, colon == std::string_view::npos ? colon : colon - pos);
    // Only the last token may hold a dot, and it must then be a full IPv4 address that ends the
    // text.
    if (colon == std::string_view::npos &&
        token.find('.') != std::string_view::npos) {
      if (!IsIpv4(token)) return false;
      groups += 2;
      break;
    }
    if (token.empty() || token.size() > 4 ||
        !std::all_of(token.begin(), token.end(), IsHexDigit)) {
      return false;
    }
    ++groups;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
    // A colon right after a separator forms "::". A second one is refused, and a text ending in
    // "::", such as "1::", leaves the loop with compression set.
    if (pos < text.size() && text[pos] == ':') {
      if (compressed) return false;
      compressed = true;
      ++pos;
    } else if (pos == text.size()) {
      return false;
    }
  }
  // Compression stands for at least one zero group, so at most 7 explicit groups may remain;
  // without it there must be exactly 8.
  return compressed ? groups <= 7 : groups == 8;
}

}  // namespace format_internal

namespace {

using format_internal::IsAsciiDigit;
using format_internal::IsHexDigit;

// Reads exactly `count` ASCII digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t pos, std::size_t count,
                int& out) {
  // Checks bounds before reading and leaves out untouched on failure; a sign or a space counts as
  // a non-digit.
  if (text.size() < pos + count) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!IsAsciiDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be in 1..12, since it indexes kDays directly. ParseDate checks the range
// first.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  // Counts years from March, so the leap day falls last in its year, and splits time into 400-year
  // eras of 146097 days. Trace for 1970-01-01: year becomes 1969, era 4, year_of_era 369,
  // day_of_year 306, day_of_era 135080. 4 * 146097 + 135080 = 719468, which the last line
  // subtracts to give 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// partial-time and time-offset of RFC 3339, filling the time members.
bool ParseFullTime(std::string_view text, DateTimeValue& out) {
  // ReadNumber checks bounds for the hour itself, so the size check after it covers the indexes 2
  // to 7. Later reads rely on it.
  if (!ReadNumber(text, 0, 2, out.hour) || text.size() < 8 || text[2] != ':' ||
      !ReadNumber(text, 3, 2, out.minute) || text[5] != ':' ||
      !ReadNumber(text, 6, 2, out.second)) {
    return false;
  }
  // A second of 60 passes here and is checked against the UTC day below.
  if (out.hour > 23 || out.minute > 59 || out.second > 60) return false;
  std::size_t pos = 8;
  out.nanosecond = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    // Each fraction digit is weighted by a shrinking scale: ".5" gives 500000000 ns. After nine
    // digits the scale is 0, so further digits are accepted but add nothing.
    std::int32_t scale = 100'000'000;
    while (pos < text.size() && IsAsciiDigit(text[pos])) {
      out.nanosecond += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  // A zone is required; a bare local time is refused.
  if (pos >= text.size()) return false;
  const char zone = text[pos];
  if (zone == 'Z' || zone == 'z') {
    out.offset_minutes = 0;
    ++pos;
  } else if (zone == '+' || zone == '-') {
    int hours = 0;
    int minutes = 0;
    if (!ReadNumber(text, pos + 1, 2, hours) || text.size() < pos + 6 ||
        text[pos + 3] != ':' || !ReadNumber(text, pos + 4, 2, minutes) ||
        hours > 23 || minutes > 59) {
      return false;
    }
    // "+05:30" gives 330 and "-08:00" gives -480 minutes.
    out.offset_minutes = (zone == '-' ? -1 : 1) * (hours * 60 + minutes);
    pos += 6;
  } else {
    return false;
  }
  if (pos != text.size()) return false;
  if (out.second == 60) {
    // A leap second is inserted only as the last second of a UTC day.
    constexpr int kMinutesPerDay = 24 * 60;
    // Moves local minutes to UTC minutes and wraps them into 0..1439, even when the sum is
    // negative. Example: "00:59:60+01:00" gives 59 - 60 = -1, which wraps to 1439 and is accepted.
    const int utc_minute =
        ((out.hour * 60 + out.minute - out.offset_minutes) % kMinutesPerDay +
         kMinutesPerDay) %
        kMinutesPerDay;
    if (utc_minute != kMinutesPerDay - 1) return false;
  }
  return true;
}

// duration of RFC 3339 appendix A: the date elements Y, M, D and the time
// elements H, M, S each appear as one unbroken run in that order; weeks
// stand alone.
bool IsDuration(std::string_view text) {
  // "P1Y2M", "PT1H30M" and "P3W" pass. "P1Y2D" fails because D does not follow Y directly, and
  // "P", "PT" and "P1DT" fail because a part holds no element.
  if (!text.starts_with('P')) return false;
  std::size_t pos = 1;
  // Reads "digits designator" runs whose designators form an unbroken run of
  // `order`; true when at least one element was read.
  const auto elements = [&](std::string_view order) {
    std::size_t next = 0;
    bool any = false;
    while (pos < text.size() && IsAsciiDigit(text[pos])) {
      while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
      // Digits at the end of the text with no designator after them are refused.
      if (pos == text.size()) return false;
      const std::size_t found = order.find(text[pos], next);
      if (found == std::string_view::npos || (any && found != next)) {
        return false;
      }
      next = found + 1;
      any = true;
      ++pos;
    }
    return any;
  };
  // Tries the week form first. Digits followed by 'W' must end the text, so "P1W2D" fails;
  // otherwise parsing restarts at the same position for the date elements.
  if (pos < text.size() && text[pos] != 'T') {
    const std::size_t start = pos;
    while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
    if (pos < text.size() && pos > start && text[pos] == 'W') {
      return pos + 1 == text.size();
    }
    pos = start;
    if (!elements("YMD")) return false;
  }
  if (pos < text.size() && text[pos] == 'T') {
    ++pos;
    if (!elements("HMS")) return false;
  }
  return pos == text.size() && pos > 1;
}

// The empty text points at the whole document. Every '~' must be followed by '0' or '1', so "/a~2"
// and "/a~" fail.
bool IsJsonPointer(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] != '/') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' &&
        (i + 1 == text.size() || (text[i + 1] != '0' && text[i + 1] != '1'))) {
      return false;
    }
  }
  return true;
}

// A non-negative integer without leading zeros, then "#" or a JSON Pointer, which may be empty.
// "0#" and "1/a" pass; "01" and "/a" fail.
bool IsRelativeJsonPointer(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
  if (pos == 0 || (pos > 1 && text[0] == '0')) return false;
  const std::string_view rest = text.substr(pos);
  return rest == "#" || IsJsonPointer(rest);
}

// Needs the '%' and two hex digits all inside the text.
bool IsPercentEncoded(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && text[pos] == '%' &&
         IsHexDigit(text[pos + 1]) && IsHexDigit(text[pos + 2]);
}

// One expression of RFC 6570 after its "{", up to and past its "}".
bool ReadTemplateExpression(std::string_view text, std::size_t& pos) {
  // pos enters just past "{" and leaves just past "}" on success. An optional operator is followed
  // by comma-separated variable names, each with an optional "*" or a ":" prefix of 1 to 4 digits
  // that cannot start with zero. "{a.b,c:30}" passes; "{a..b}" and "{x:0}" fail.
  static constexpr std::string_view kOperators = "+#./;?&=,!@|";
  if (pos < text.size() &&
      kOperators.find(text[pos]) != std::string_view::npos) {
    ++pos;
  }
  while (true) {
    // varname: varchars, single dots between them.
    bool need_char = true;
    while (pos < text.size()) {
      const char c = text[pos];
      if (format_internal::IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '_') {
        ++pos;
      } else if (IsPercentEncoded(text, pos)) {
        pos += 3;
      } else if (c == '.' && !need_char) {
        ++pos;
        need_char = true;
        continue;
      } else {
        break;
      }
      need_char = false;
    }
    if (need_char) return false;
    if (pos < text.size() && text[pos] == '*') {
      ++pos;
    } else if (pos < text.size() && text[pos] == ':') {
      ++pos;
      const std::size_t start = pos;
      while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
      const std::size_t digits = pos - start;
      if (digits == 0 || digits > 4 || text[start] == '0') return false;
    }
    // An expression that is not closed before the end of the text is refused.
    if (pos >= text.size()) return false;
    if (text[pos] == '}') {
      ++pos;
      return true;
    }
    if (text[pos] != ',') return false;
    ++pos;
  }
}

// Literal ASCII is allowed except controls, space, DEL and the excluded characters. A '%' must
// start a valid escape. Non-ASCII must decode to a ucschar or private-use code point.
bool IsUriTemplate(std::string_view text) {
  // Literal ASCII characters: RFC 6570 leaves out the apostrophe, which is a
  // sub-delim that URIs carry; it is taken here as its errata propose.
  static constexpr std::string_view kExcluded = " \"%<>\\^`{|}";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '{') {
      ++pos;
      if (!ReadTemplateExpression(text, pos)) return false;
    } else if (c == '%') {
      if (!IsPercentEncoded(text, pos)) return false;
      pos += 3;
    } else if (c >= 0x80) {
      const auto code_point = format_internal::NextCodePoint(text, pos);
      if (!code_point || !(format_internal::IsUcsChar(*code_point) ||
                           format_internal::IsIriPrivate(*code_point))) {
        return false;
      }
    } else {
      if (c <= 0x20 || c == 0x7F ||
          kExcluded.find(static_cast<char>(c)) != std::string_view::npos) {
        return false;
      }
      ++pos;
    }
  }
  return true;
}

bool IsDate(std::string_view text) { return ParseDate(text).has_value(); }
bool IsDateTime(std::string_view text) {
  return ParseDateTime(text).has_value();
}
// Parses into a throwaway value; the check needs a time zone, as ParseFullTime does.
bool IsTime(std::string_view text) {
  DateTimeValue value;
  return ParseFullTime(text, value);
}
// Every position of a UUID is fixed, so its characters are tested without a
// branch each: identifiers are data, and a branch per character mispredicts.
constexpr auto kHexDigits = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
               (c >= 'A' && c <= 'F');
  return table;
}();
// The 32 hex positions of the 8-4-4-4-12 layout, skipping the hyphens at 8, 13, 18 and 23.
constexpr std::size_t kUuidHexPositions[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
    19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  // Bitwise '&' evaluates every test, so no comparison short-circuits into a branch.
  bool ok = (text[8] == '-') & (text[13] == '-') & (text[18] == '-') &
            (text[23] == '-');
  for (std::size_t i : kUuidHexPositions)
    ok &= kHexDigits[static_cast<unsigned char>(text[i])];
  return ok;
}

struct FormatEntry {
  std::string_view name;
  FormatCheck check;
};

constexpr FormatEntry kFormats[] = {
    {"date-time", IsDateTime},
    {"date", IsDate},
    {"time", IsTime},
    {"duration", IsDuration},
    {"email", format_internal::IsEmail},
    {"idn-email", format_internal::IsIdnEmail},
    {"hostname", format_internal::IsHostname},
    {"idn-hostname", format_internal::IsIdnHostname},
    {"ipv4", format_internal::IsIpv4},
    {"ipv6", format_internal::IsIpv6},
    {"uri", format_internal::IsUri},
    {"uri-reference", format_internal::IsUriReference},
    {"iri", format_internal::IsIri},
    {"iri-reference", format_internal::IsIriReference},
    {"uuid", IsUuid},
    {"uri-template", IsUriTemplate},
    {"json-pointer", IsJsonPointer},
    {"relative-json-pointer", IsRelativeJsonPointer},
    {"regex", format_internal::IsEcmaRegex},
};

}  // namespace

// A linear scan over the 19 names; an unknown name gives nullptr.
FormatCheck FindFormatCheck(std::string_view format) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.name == format) return entry.check;
  }
  return nullptr;
}

// An unknown format name accepts every value; only the listed formats are checked.
bool CheckFormat(std::string_view format, std::string_view value) {
  const FormatCheck check = FindFormatCheck(format);
  return check == nullptr || check(value);
}

bool IsKnownFormat(std::string_view format) {
  return FindFormatCheck(format) != nullptr;
}

// Exactly "YYYY-MM-DD" with fixed digit counts, so signs, extra digits and short fields are
// refused. The month is checked before DaysInMonth uses it, which short-circuit order guarantees.
std::optional<CivilDate> ParseDate(std::string_view text) {
  CivilDate date;
  if (text.size() != 10 || !ReadNumber(text, 0, 4, date.year) ||
      text[4] != '-' || !ReadNumber(text, 5, 2, date.month) || text[7] != '-' ||
      !ReadNumber(text, 8, 2, date.day)) {
    return std::nullopt;
  }
  // Year 0 has no place in the calendars the stored timestamps use.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

std::optional<DateTimeValue> ParseDateTime(std::string_view text) {
  // Accepts 'T' or 't' between date and time. The time part must carry its own zone.
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) {
    return std::nullopt;
  }
  const std::optional<CivilDate> date = ParseDate(text.substr(0, 10));
  DateTimeValue value;
  if (!date || !ParseFullTime(text.substr(11), value)) return std::nullopt;
  value.date = *date;
  // Keep the UTC instant within years 1 to 9999, the range of a stored
  // timestamp with offset.
  const std::int64_t utc_minute =
      DaysFromCivil(date->year, date->month, date->day) * 1440 +
      value.hour * 60 + value.minute - value.offset_minutes;
  if (utc_minute < DaysFromCivil(1, 1, 1) * 1440 ||
      utc_minute >= DaysFromCivil(10000, 1, 1) * 1440) {
    return std::nullopt;
  }
  return value;
}

// Same layout as IsUuid. Hex pairs are read high nibble first into bytes in text order, and the 32
// hex positions fill all 16 bytes exactly.
std::optional<std::array<std::uint8_t, 16>> ParseUuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t count = 0;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    int nibble = 0;
    if (IsAsciiDigit(c)) {
      nibble = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      nibble = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (high < 0) {
      high = nibble;
    } else {
      bytes[count++] = static_cast<std::uint8_t>(high << 4 | nibble);
      high = -1;
    }
  }
  return bytes;
}

}  // namespace quorvex::jsonschema
