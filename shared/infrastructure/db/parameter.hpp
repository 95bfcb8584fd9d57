#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/models/timestamp.hpp"

namespace quorvex::shared::infrastructure::database {

// The PostgreSQL types a parameter is sent as. kArray is a flag combined with
// one of the others: ParameterType::kText | ParameterType::kArray is text[].
enum class ParameterType : std::uint16_t {
  kInteger = 1,  // integer
  kDouble,       // double precision
  kBoolean,      // boolean
  kText,         // text
  kUuid,         // uuid
  kTimestamp,    // timestamp without time zone
  kTimestampTz,  // timestamp with time zone
  kJson,         // json
  kJsonb,        // jsonb
  kArray = 0x100,
};

constexpr ParameterType operator|(ParameterType a, ParameterType b) {
  return static_cast<ParameterType>(static_cast<std::uint16_t>(a) |
                                    static_cast<std::uint16_t>(b));
}
constexpr bool IsArray(ParameterType type) {
  return (static_cast<std::uint16_t>(type) &
          static_cast<std::uint16_t>(ParameterType::kArray)) != 0;
}
// The type without the array flag.
constexpr ParameterType ElementType(ParameterType type) {
  return static_cast<ParameterType>(
      static_cast<std::uint16_t>(type) &
      ~static_cast<std::uint16_t>(ParameterType::kArray));
}

// The two kinds of time by their column types.
using TimestampTz = models::Timestamp;
using Timestamp = models::LocalTimestamp;

// What a parameter carries. std::monostate is SQL NULL. A value is sent as
// its text with the OID of the parameter's type, so a text may stand for any
// type (the JSON text of a json parameter, "42" for an integer); a
// json::Value is sent as its JSON text.
using ParameterValue = std::variant<
    std::monostate, std::int32_t, double, bool, std::string, Uuid, Timestamp,
    TimestampTz, json::Value, std::vector<std::int32_t>, std::vector<double>,
    std::vector<bool>, std::vector<std::string>, std::vector<Uuid>,
    std::vector<Timestamp>, std::vector<TimestampTz>, std::vector<json::Value>>;

// One named, typed SQL parameter. `name` is the placeholder as written in
// the SQL text, "@" included ("@schema_id"). A plain mutable value.
struct Parameter {
  Parameter(std::string name, ParameterValue value, ParameterType type)
      : name(std::move(name)), value(std::move(value)), type(type) {}
  Parameter(std::string name, std::int32_t value)
      : Parameter(std::move(name), value, ParameterType::kInteger) {}
  Parameter(std::string name, Uuid value)
      : Parameter(std::move(name), value, ParameterType::kUuid) {}
  Parameter(std::string name, TimestampTz value)
      : Parameter(std::move(name), value, ParameterType::kTimestampTz) {}
  Parameter(std::string name, bool value)
      : Parameter(std::move(name), value, ParameterType::kBoolean) {}
  Parameter(std::string name, double value)
      : Parameter(std::move(name), value, ParameterType::kDouble) {}
  // A string literal would otherwise pick the boolean constructor.
  Parameter(std::string name, const char* value) = delete;

  std::string name;
  ParameterValue value;
  ParameterType type;

  friend bool operator==(const Parameter&, const Parameter&) = default;
};

}  // namespace quorvex::shared::infrastructure::database
