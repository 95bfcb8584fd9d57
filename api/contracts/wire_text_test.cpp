/*
 * Tests the wire text helpers. AppendTimestamp writes UTC text ending in "Z" and drops trailing
 * zero fraction digits. ParseTimestamp accepts UTC offsets, a missing "Z" and up to seven fraction
 * digits. ParseInt32Text accepts only plain, optionally signed decimal text within the 32-bit
 * range.
 */
#include "api/contracts/wire_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvex::api::contracts {
namespace {

using namespace std::chrono;
using shared::models::Timestamp;

// Builds a UTC time point from a civil date and time, with micros added last. For example,
// At(2026, 1, 31, 8, 5, 9, 120000) is 08:05:09.120000, which the writer shows as ".12".
Timestamp At(int y, unsigned mo, unsigned d, int h, int mi, int s,
             int micros = 0) {
  return Timestamp(sys_days(year_month_day{year(y), month(mo), day(d)})) +
         hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
}

// Appends to a fresh string, so each expectation sees only the text of that one value.
std::string Text(Timestamp value) {
  std::string out;
  AppendTimestamp(out, value);
  return out;
}

TEST(WireTextTest, TimestampsKeepOnlySignificantFractionDigits) {
  EXPECT_EQ(Text(At(2026, 1, 31, 8, 5, 9)), "2026-01-31T08:05:09Z");
  EXPECT_EQ(Text(At(2026, 1, 31, 8, 5, 9, 120000)), "2026-01-31T08:05:09.12Z");
  EXPECT_EQ(Text(At(2026, 12, 1, 23, 59, 59, 1)),
            "2026-12-01T23:59:59.000001Z");
  EXPECT_EQ(Text(At(1, 1, 1, 0, 0, 0)), "0001-01-01T00:00:00Z");
  EXPECT_EQ(Text(Timestamp{}), "1970-01-01T00:00:00Z");
  // A five-digit year is written in full. 40 microseconds is the fraction 000040, which becomes
  // ".00004" once the trailing zero is dropped.
  EXPECT_EQ(Text(At(12345, 6, 7, 1, 2, 3, 40)), "12345-06-07T01:02:03.00004Z");
  // A negative year keeps four digits after its sign.
  EXPECT_EQ(Text(At(-1, 12, 31, 23, 0, 0)), "-0001-12-31T23:00:00Z");
}

TEST(WireTextTest, TimestampTexts) {
  struct Case {
    const char* text;
    std::optional<Timestamp> value;
  };
  // A seventh fraction digit is read but cut, so ".1234567" gives 123456 microseconds. The offset
  // is subtracted, so 10:05:09+02:00 is 08:05:09 UTC. An impossible day, a space separator, hour
  // 24, an empty fraction, an eighth digit, trailing text, a date alone and empty text all give no
  // value.
  const Case cases[] = {
      {"2026-01-31T08:05:09Z", At(2026, 1, 31, 8, 5, 9)},
      {"2026-01-31T08:05:09.1234567Z", At(2026, 1, 31, 8, 5, 9, 123456)},
      {"2026-01-31T08:05:09.5", At(2026, 1, 31, 8, 5, 9, 500000)},
      {"2026-01-31T10:05:09+02:00", At(2026, 1, 31, 8, 5, 9)},
      {"2026-01-31T06:35:09-01:30", At(2026, 1, 31, 8, 5, 9)},
      {"2026-02-30T08:05:09Z", std::nullopt},
      {"2026-01-31 08:05:09Z", std::nullopt},
      {"2026-01-31T24:00:00Z", std::nullopt},
      {"2026-01-31T08:05:09.Z", std::nullopt},
      {"2026-01-31T08:05:09.12345678Z", std::nullopt},
      {"2026-01-31T08:05:09Zx", std::nullopt},
      {"2026-01-31", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTimestamp(c.text), c.value) << c.text;
  }
}

TEST(WireTextTest, Int32Texts) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // A leading "+", "-0" and leading zeros are accepted. One past either limit, spaces, a decimal
  // point, an exponent, empty text and a lone sign all give no value.
  const Case cases[] = {
      {"25", 25},
      {"+25", 25},
      {"-0", 0},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"25 ", std::nullopt},
      {" 25", std::nullopt},
      {"2.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt32Text(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace quorvex::api::contracts
