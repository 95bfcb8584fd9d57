/*
 * Tests how payload values become typed SQL parameters for entity key columns. Convert wraps
 * MakeKeyParameter for one non-array value. The table-driven cases trace each PropertyType turning
 * a number, text or boolean into an int32, double, bool, text, UUID, local date or UTC instant.
 * Further tests check the parameter type and array bit, the empty value when no value is given,
 * the exception kind for each failure, agreement with the schema format checker, and
 * KeyParameters, which builds one parameter per key column from a parsed payload.
 */
#include "infrastructure/repositories/entity_key_values.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jsonschema/format.hpp"
#include "platform/json/reader.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

namespace chrono = std::chrono;
namespace database = shared::infrastructure::database;
using database::Parameter;
using database::ParameterType;
using database::ParameterValue;
using domains::entities::ElementValue;
using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::FormatError;
using shared::infrastructure::exceptions::InvalidOperationError;
using shared::infrastructure::exceptions::TechnicalException;

using chrono::day;
using chrono::month;
using chrono::year;

// Builds an expected TimestampTz as a UTC instant: the calendar day as sys_days plus the
// time-of-day parts, down to microseconds.
database::TimestampTz Utc(int y, unsigned m, unsigned d, int h = 0, int min = 0,
                          int s = 0, int us = 0) {
  return chrono::sys_days{year{y} / month{m} / day{d}} + chrono::hours{h} +
         chrono::minutes{min} + chrono::seconds{s} + chrono::microseconds{us};
}

database::Timestamp Local(int y, unsigned m, unsigned d) {
  return chrono::local_days{year{y} / month{m} / day{d}};
}

// Converts one value as a non-array parameter named '@key_k_v' and keeps only its value; that name
// is what failure messages quote.
ParameterValue Convert(PropertyType type, ElementValue value) {
  const ElementValue values[] = {std::move(value)};
  return MakeKeyParameter("@key_k_v", type, false, values).value;
}

TEST(EntityKeyValuesTest, ConvertsEachValueByItsType) {
  struct Case {
    PropertyType type;
    ElementValue value;
    ParameterValue expected;
  };
  // Integer rounding is half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and -2147483648.5
  // lands on the even Int32 minimum. Text is trimmed and may carry a sign, and true becomes 1.
  // Number text may hold a grouping comma, and text booleans ignore case. Any non-zero number is
  // true. Doubles become shortest text ('100', '1e+21'), and true becomes 'True'.
  const Case cases[] = {
      {PropertyType::kInteger, 2.5, 2},
      {PropertyType::kInteger, 3.5, 4},
      {PropertyType::kInteger, -2.5, -2},
      {PropertyType::kInteger, 1.4999, 1},
      {PropertyType::kInteger, -0.6, -1},
      {PropertyType::kInteger, 2147483647.4, 2147483647},
      {PropertyType::kInteger, -2147483648.5, std::int32_t{-2147483647 - 1}},
      {PropertyType::kInteger, std::string(" +42 "), 42},
      {PropertyType::kInteger, true, 1},
      {PropertyType::kIntegerArray, 7.0, 7},
      {PropertyType::kNumber, 1.5, 1.5},
      {PropertyType::kNumber, std::string("1,000.5"), 1000.5},
      {PropertyType::kNumber, false, 0.0},
      {PropertyType::kBoolean, std::string("TRUE"), true},
      {PropertyType::kBoolean, std::string("false"), false},
      {PropertyType::kBoolean, 0.0, false},
      {PropertyType::kBoolean, -2.0, true},
      {PropertyType::kString, std::string("x y"), std::string("x y")},
      {PropertyType::kString, 0.1, std::string("0.1")},
      {PropertyType::kString, 100.0, std::string("100")},
      {PropertyType::kString, 1e21, std::string("1e+21")},
      {PropertyType::kString, true, std::string("True")},
      {PropertyType::kGuid, std::string("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B"),
       Uuid::ParseStrictOrThrow("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")},
      {PropertyType::kDate, std::string("2024-02-29"), Local(2024, 2, 29)},
      {PropertyType::kDateTime, std::string("1998-12-31T23:59:60Z"),
       Utc(1999, 1, 1)},
      {PropertyType::kDateTime, std::string("1998-12-31t23:59:60.25z"),
       Utc(1999, 1, 1, 0, 0, 0, 250000)},
      {PropertyType::kDateTime, std::string("2024-01-01T00:30:00+01:00"),
       Utc(2023, 12, 31, 23, 30)},
      {PropertyType::kDateTime, std::string("2024-01-01T10:00:00-00:00"),
       Utc(2024, 1, 1, 10)},
      {PropertyType::kDateTime, std::string("2024-01-01T10:00:00.1234565Z"),
       Utc(2024, 1, 1, 10, 0, 0, 123456)},
      {PropertyType::kDateTime, std::string("2024-01-01T10:00:00.1234575Z"),
       Utc(2024, 1, 1, 10, 0, 0, 123458)},
      {PropertyType::kDateTime,
       std::string("2024-01-01T10:00:00.123456789012345Z"),
       Utc(2024, 1, 1, 10, 0, 0, 123457)},
      {PropertyType::kDateTime, std::string("0001-01-01T00:00:00Z"),
       Utc(1, 1, 1)},
      {PropertyType::kDateTime, std::string("9999-12-31T23:59:59.9999999Z"),
       Utc(10000, 1, 1)},
  };
  // Date-time text becomes UTC. A leap second 23:59:60 rolls into the next day, '+01:00' is
  // subtracted (00:30 becomes 23:30 the day before), and '-00:00' counts as UTC. Fractions round
  // to microseconds half to even: .1234565 gives 123456 and .1234575 gives 123458. Longer
  // fractions past the half round up, so 9999-12-31T23:59:59.9999999 becomes midnight of year
  // 10000.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(shared::domains::entities::Name(c.type)) + " " +
                 std::to_string(c.value.index()));
    EXPECT_EQ(Convert(c.type, c.value), c.expected);
  }
}

// A non-array parameter takes only the first of several values (1.0 gives 1), while the array form
// converts each (2.5 rounds to 2). An empty array keeps its element type.
TEST(EntityKeyValuesTest, ParameterTypesAndArrays) {
  const ElementValue values[] = {1.0, 2.5};
  const Parameter single =
      MakeKeyParameter("@key_a_n", PropertyType::kInteger, false, values);
  EXPECT_EQ(single, Parameter("@key_a_n", 1));
  const Parameter array =
      MakeKeyParameter("@key_a_n", PropertyType::kIntegerArray, true, values);
  EXPECT_EQ(array, Parameter("@key_a_n", std::vector<std::int32_t>{1, 2},
                             ParameterType::kInteger | ParameterType::kArray));
  const Parameter none =
      MakeKeyParameter("@key_a_t", PropertyType::kString, true, {});
  EXPECT_EQ(none, Parameter("@key_a_t", std::vector<std::string>{},
                            ParameterType::kText | ParameterType::kArray));

  const std::pair<PropertyType, ParameterType> types[] = {
      {PropertyType::kDate, ParameterType::kTimestamp},
      {PropertyType::kDateTime, ParameterType::kTimestampTz},
      {PropertyType::kNumber, ParameterType::kDouble},
      {PropertyType::kNumberArray, ParameterType::kDouble},
      {PropertyType::kInteger, ParameterType::kInteger},
      {PropertyType::kIntegerArray, ParameterType::kInteger},
      {PropertyType::kGuid, ParameterType::kUuid},
      {PropertyType::kString, ParameterType::kText},
      {PropertyType::kBoolean, ParameterType::kBoolean},
  };
  // Each listed property type must map to its parameter type, and the array flag only adds the
  // kArray bit.
  for (const auto& [type, parameter_type] : types) {
    EXPECT_EQ(MakeKeyParameter("@p", type, false, {}).type, parameter_type);
    EXPECT_EQ(MakeKeyParameter("@p", type, true, {}).type,
              parameter_type | ParameterType::kArray);
  }
}

// With no values and the array flag off, each type gets a fixed empty value: null (monostate) for
// strings, zero, false, the nil UUID, and 0001-01-01 as a local date or UTC instant.
TEST(EntityKeyValuesTest, EmptyValuesWhenThePathGaveNone) {
  const std::pair<PropertyType, ParameterValue> empties[] = {
      {PropertyType::kString, std::monostate{}},
      {PropertyType::kInteger, 0},
      {PropertyType::kNumber, 0.0},
      {PropertyType::kBoolean, false},
      {PropertyType::kGuid, Uuid::Nil()},
      {PropertyType::kDate, Local(1, 1, 1)},
      {PropertyType::kDateTime, Utc(1, 1, 1)},
  };
  for (const auto& [type, value] : empties) {
    EXPECT_EQ(MakeKeyParameter("@p", type, false, {}).value, value)
        << shared::domains::entities::Name(type);
  }
}

TEST(EntityKeyValuesTest, Failures) {
  // Reports the exception kind as a prefix plus its message, or 'no failure'. The first matching
  // handler wins, and a TechnicalException is reported by its first detail's message.
  auto failure = [](PropertyType type, ElementValue value) -> std::string {
    try {
      Convert(type, std::move(value));
    } catch (const FormatError& e) {
      return std::string("format: ") + e.what();
    } catch (const std::overflow_error& e) {
      return std::string("overflow: ") + e.what();
    } catch (const InvalidOperationError& e) {
      return std::string("kind: ") + e.what();
    } catch (const TechnicalException& e) {
      return "technical: " + e.error().details.at(0).message;
    }
    return "no failure";
  };
  // 2147483647.5 rounds half to even to 2147483648, one past the Int32 maximum, so it overflows
  // even though 2147483647.4 converts.
  EXPECT_EQ(failure(PropertyType::kInteger, 2147483647.5),
            "overflow: The value for @key_k_v is too large or too small for "
            "Int32.");
  EXPECT_EQ(failure(PropertyType::kInteger, 1e10).substr(0, 9), "overflow:");
  // Integer text must be a whole number: '1.5' is a format error, not a rounded value.
  EXPECT_EQ(failure(PropertyType::kInteger, std::string("1.5")).substr(0, 7),
            "format:");
  EXPECT_EQ(failure(PropertyType::kBoolean, std::string("yes")).substr(0, 7),
            "format:");
  EXPECT_EQ(failure(PropertyType::kNumber, std::string("x")).substr(0, 7),
            "format:");
  EXPECT_EQ(failure(PropertyType::kGuid, std::string("not-a-uuid")),
            "format: The text for @key_k_v is not a valid Guid.");
  // A number given for a Guid is the wrong kind of value (InvalidOperationError), whereas bad GUID
  // text is a format error.
  EXPECT_EQ(failure(PropertyType::kGuid, 1.0),
            "kind: The value for @key_k_v is a Number and cannot be converted "
            "to Guid.");
  EXPECT_EQ(failure(PropertyType::kDate, std::string("2023-02-29")),
            "format: The text for @key_k_v is not a valid Date.");
  EXPECT_EQ(failure(PropertyType::kDate, true).substr(0, 5), "kind:");
  EXPECT_EQ(failure(PropertyType::kDateTime, std::string("2024-01-01")),
            "format: The text for @key_k_v is not a valid DateTime.");
  // These types have no key conversion at all, so MakeKeyParameter throws the TechnicalException
  // even with no values.
  for (const PropertyType type :
       {PropertyType::kUlid, PropertyType::kNone, PropertyType::kStringArray,
        PropertyType::kDateArray, PropertyType::kGuidArray}) {
    EXPECT_EQ(failure(type, std::string("x")),
              "technical: Type not supported AddParameterByValueType: "
              "propertyType");
    EXPECT_THROW(MakeKeyParameter("@p", type, false, {}), TechnicalException);
  }
}

// What the schema evaluator lets through as a date, date-time or uuid must
// also become a key value, or a valid payload could not be stored.
TEST(EntityKeyValuesTest, EveryFormatValueTheEvaluatorAcceptsConverts) {
  const std::pair<const char*, PropertyType> formats[] = {
      {"date", PropertyType::kDate},
      {"date-time", PropertyType::kDateTime},
      {"uuid", PropertyType::kGuid},
  };
  // Each text is tried against each of the three formats, and only the ones CheckFormat accepts
  // must convert.
  const char* texts[] = {
      "2024-02-29",
      "0001-01-01",
      "9999-12-31",
      "0000-01-01",
      "2023-02-29",
      "2024-13-01",
      "2024-1-01",
      "1998-12-31T23:59:60Z",
      "1998-12-31T23:59:60.999999999Z",
      "1999-01-01T00:59:60+01:00",
      "2024-06-30t12:00:00z",
      "2024-06-30T12:00:00.1Z",
      "2024-06-30T12:00:00.123456789123456789123456789+14:00",
      "2024-06-30T12:00:00-00:00",
      "2024-06-30T12:00:00+23:59",
      "0001-01-01T00:00:00+00:01",
      "0001-01-01T00:00:00-00:01",
      "9999-12-31T23:59:59-00:01",
      "9999-12-31T23:59:59+00:01",
      "9999-12-31T23:59:59.9999999Z",
      "2024-06-30 12:00:00Z",
      "2024-06-30T12:00Z",
      "2024-06-30T24:00:00Z",
      "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
      "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B",
      "00000000-0000-0000-0000-000000000000",
      "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b",
      "{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b}",
      " 2024-02-29"};
  int accepted = 0;
  for (const auto& [format, type] : formats) {
    for (const char* text : texts) {
      if (!jsonschema::CheckFormat(format, text)) continue;
      ++accepted;
      EXPECT_NO_THROW(Convert(type, std::string(text)))
          << format << " " << text;
    }
  }
  // Requiring at least 15 accepted texts keeps the loop from passing vacuously if the format
  // checker rejected everything.
  EXPECT_GE(accepted, 15);
}

constexpr char kSchema[] = R"({"type": "object", "properties": {
  "code": {"type": "string"},
  "tags": {"type": "array", "items": {"type": "string"}},
  "price": {"type": "number"},
  "lines": {"type": "array", "items": {"type": "object", "properties": {
    "qty": {"type": "integer"}}}}
}})";

TEST(EntityKeyValuesTest, KeyParametersFollowTheKeyColumnList) {
  domains::entities::EntityDefinition definition;
  // Keys 'Code' and 'P' have two paths each, giving four columns in key-then-path order. The path
  // 'price' resolves without a '$.' prefix. Column 3 comes from '$.lines[*].qty': it is named from
  // the lower-cased key name and the last segment, and '[*]' makes it an array.
  definition.keys = {{"Code", {"$.code", "$.tags[*]"}, true},
                     {"P", {"price", "$.lines[*].qty"}, false}};
  auto schema = std::make_shared<domains::entities::Schema>();
  schema->definition = json::Parse(kSchema);
  definition.set_schema(schema);
  const KeyParameters keys(definition);
  ASSERT_EQ(keys.columns().size(), 4u);
  EXPECT_EQ(keys.columns()[3].name, "key_p_qty");
  EXPECT_TRUE(keys.columns()[3].is_array);

  std::vector<Parameter> parameters;
  // Append adds one parameter per column in column order. The empty 'tags' array gives an empty
  // text array, 1e400 for price is expected to give 0.0, and qty values 1 and 2.5 become 1 and 2.
  keys.Append(parameters, json::Parse(R"({"code": "A1", "tags": [],
      "price": 1e400, "lines": [{"qty": 1}, {"qty": 2.5}]})"));
  const std::vector<Parameter> expected = {
      Parameter("@key_code_code", std::string("A1"), ParameterType::kText),
      Parameter("@key_code_tags", std::vector<std::string>{},
                ParameterType::kText | ParameterType::kArray),
      Parameter("@key_p_price", 0.0),
      Parameter("@key_p_qty", std::vector<std::int32_t>{1, 2},
                ParameterType::kInteger | ParameterType::kArray),
  };
  EXPECT_EQ(parameters, expected);

  std::vector<Parameter> more;
  // A null 'code' must throw rather than append a parameter.
  EXPECT_THROW(keys.Append(more, json::Parse(R"({"code": null})")),
               std::exception);
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
