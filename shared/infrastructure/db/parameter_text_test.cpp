/*
 * Tests the OID of every type and its array form, the text ValueText gives each kind of value, and
 * the timestamp formatting and parsing. Each table of cases is checked in one loop, so a new type
 * or value needs only a new row.
 */
#include "shared/infrastructure/db/parameter_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "shared/infrastructure/db/timestamp_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

TEST(ParameterTextTest, EveryTypeHasItsOid) {
  struct Case {
    ParameterType type;
    pg::Oid scalar;
    pg::Oid array;
  };
  const Case cases[] = {
      {ParameterType::kInteger, 23, 1007},
      {ParameterType::kDouble, 701, 1022},
      {ParameterType::kBoolean, 16, 1000},
      {ParameterType::kText, 25, 1009},
      {ParameterType::kUuid, 2950, 2951},
      {ParameterType::kTimestamp, 1114, 1115},
      {ParameterType::kTimestampTz, 1184, 1185},
      {ParameterType::kJson, 114, 199},
      {ParameterType::kJsonb, 3802, 3807},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeOid(c.type), c.scalar);
    EXPECT_EQ(TypeOid(c.type | ParameterType::kArray), c.array);
  }
  // kArray alone has no element type, so it is refused.
  EXPECT_THROW(TypeOid(ParameterType::kArray), std::invalid_argument);
}

TEST(ParameterTextTest, ValuesAndQuotedArrayLiterals) {
  // 120 microseconds prints as .00012, with the trailing zeros of the fraction dropped.
  TimestampTz instant = sys_days(2024y / 1 / 2) + 3h + 4min + 5s + 120us;
  struct Case {
    ParameterValue value;
    std::optional<std::string> text;
  };
  // Array elements are quoted and escaped whatever their type, so a comma, a brace or the word
  // NULL inside a string stays one element, and the quotes of a JSON element are
  // backslash-escaped.
  const Case cases[] = {
      {std::monostate{}, std::nullopt},
      {std::int32_t{-7}, "-7"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {true, "true"},
      {"it's"s, "it's"},
      {Uuid::ParseStrictOrThrow("0190a0b1-c2d3-7e4f-8a9b-0c1d2e3f4a5b"),
       "0190a0b1-c2d3-7e4f-8a9b-0c1d2e3f4a5b"},
      {instant, "2024-01-02 03:04:05.00012+00"},
      {json::Parse(R"({"a":[1,"x"]})"), R"({"a":[1,"x"]})"},
      {std::vector<std::string>{}, "{}"},
      {std::vector<std::string>{"a\"b", "c\\d", "e,f}", "NULL"},
       R"({"a\"b","c\\d","e,f}","NULL"})"},
      {std::vector<std::int32_t>{1, -2}, R"({"1","-2"})"},
      {std::vector<bool>{true, false}, R"({"true","false"})"},
      {std::vector<json::Value>{json::Parse(R"({"k":"v"})")},
       R"({"{\"k\":\"v\"}"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueText(c.value), c.text);
  }
  // The s suffix keeps the embedded NUL, which a plain literal would end at. The same text inside
  // an array is refused too.
  EXPECT_THROW(ValueText("a\0b"s), std::invalid_argument);
  EXPECT_THROW(ValueText(std::vector<std::string>{"a\0b"s}),
               std::invalid_argument);
}

TEST(ParameterTextTest, TimestampTextRoundTrips) {
  struct Case {
    TimestampTz value;
    const char* text;
  };
  // Year 0 prints as 0001 BC and years past 9999 keep all their digits. The clock's max and min
  // stand for infinity and -infinity.
  const Case cases[] = {
      {sys_days(1970y / 1 / 1), "1970-01-01 00:00:00+00"},
      {sys_days(2024y / 2 / 29) + 23h + 59min + 59s + 999999us,
       "2024-02-29 23:59:59.999999+00"},
      {sys_days(1y / 1 / 1), "0001-01-01 00:00:00+00"},
      {sys_days(year(0) / 12 / 31), "0001-12-31 00:00:00+00 BC"},
      {sys_days(12345y / 6 / 7), "12345-06-07 00:00:00+00"},
      {TimestampTz::max(), "infinity"},
      {TimestampTz::min(), "-infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimestampTz(c.value), c.text);
    // Every formatted text must parse back to the same instant.
    EXPECT_EQ(ParseTimestampTz(c.text), c.value);
  }
  TimestampTz noon = sys_days(2024y / 1 / 2) + 12h;
  // Offsets are subtracted to reach UTC, so 17:30 at +05:30 and 11:00 at -01 are both noon.
  EXPECT_EQ(ParseTimestampTz("2024-01-02 17:30:00+05:30"), noon);
  EXPECT_EQ(ParseTimestampTz("2024-01-02 11:00:00-01"), noon);
  EXPECT_EQ(ParseTimestampTz("2024-01-02 12:00:00.5+00"), noon + 500ms);
  EXPECT_EQ(ParseTimestamp("2024-01-02 12:00:00"),
            Timestamp(noon.time_since_epoch()));
  EXPECT_EQ(FormatTimestamp(Timestamp(noon.time_since_epoch())),
            "2024-01-02 12:00:00");
  // Refused: a day past the end of the month, a missing offset, hour 24, an unpadded month and
  // trailing text.
  for (const char* bad : {"2024-02-30 00:00:00+00", "2024-01-02 12:00:00",
                          "2024-01-02 24:00:00+00", "2024-1-02 00:00:00+00",
                          "2024-01-02 00:00:00+00 x"}) {
    EXPECT_FALSE(ParseTimestampTz(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace quorvex::shared::infrastructure::database
