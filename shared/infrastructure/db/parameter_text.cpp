/*
 * Maps a ParameterType to the OID it is sent with, and renders a ParameterValue as the text the
 * server parses, with no text for NULL. ValueText dispatches on the variant's alternative. Scalars
 * go through the ScalarText overloads and vectors through ArrayText, which quotes the ScalarText
 * output of each element, so array elements get the same NUL check as scalars.
 */
#include "shared/infrastructure/db/parameter_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "platform/json/writer.hpp"
#include "platform/pg/oids.hpp"
#include "shared/infrastructure/db/timestamp_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

// Text and JSON values, array elements included, all pass through here.
std::string CheckedText(std::string text) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument(
        "A text parameter holds a NUL character, which PostgreSQL cannot "
        "store.");
  }
  return text;
}

std::string DoubleText(double value) {
  // PostgreSQL's float8 input spells these NaN, Infinity and -Infinity.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  // The shortest text that reads back to the same double, so 0.1 becomes "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string ScalarText(std::int32_t value) { return std::to_string(value); }
std::string ScalarText(double value) { return DoubleText(value); }
std::string ScalarText(bool value) { return value ? "true" : "false"; }
std::string ScalarText(const std::string& value) { return CheckedText(value); }
std::string ScalarText(const Uuid& value) { return value.ToString(); }
std::string ScalarText(Timestamp value) { return FormatTimestamp(value); }
std::string ScalarText(TimestampTz value) { return FormatTimestampTz(value); }
std::string ScalarText(const json::Value& value) {
  return CheckedText(json::Write(value));
}

template <class T>
std::string ArrayText(const std::vector<T>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    // The cast turns the proxy reference of std::vector<bool> into a bool, so the bool overload is
    // chosen. Quote and backslash are escaped because each element sits in double quotes: a"b
    // becomes "a\"b".
    for (char c : ScalarText(static_cast<T>(items[i]))) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace

pg::Oid TypeOid(ParameterType type) {
  bool array = IsArray(type);
  // With the array flag stripped first, each case serves both the scalar and its array type.
  // kArray alone strips to zero and falls to the default.
  switch (ElementType(type)) {
    case ParameterType::kInteger:
      return array ? pg::oids::kInt4Array : pg::oids::kInt4;
    case ParameterType::kDouble:
      return array ? pg::oids::kFloat8Array : pg::oids::kFloat8;
    case ParameterType::kBoolean:
      return array ? pg::oids::kBoolArray : pg::oids::kBool;
    case ParameterType::kText:
      return array ? pg::oids::kTextArray : pg::oids::kText;
    case ParameterType::kUuid:
      return array ? pg::oids::kUuidArray : pg::oids::kUuid;
    case ParameterType::kTimestamp:
      return array ? pg::oids::kTimestampArray : pg::oids::kTimestamp;
    case ParameterType::kTimestampTz:
      return array ? pg::oids::kTimestampTzArray : pg::oids::kTimestampTz;
    case ParameterType::kJson:
      return array ? pg::oids::kJsonArray : pg::oids::kJson;
    case ParameterType::kJsonb:
      return array ? pg::oids::kJsonbArray : pg::oids::kJsonb;
    default:
      break;
  }
  throw std::invalid_argument("Unknown parameter type " +
                              std::to_string(static_cast<int>(type)) + ".");
}

std::optional<std::string> ValueText(const ParameterValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return std::nullopt;
        } else if constexpr (requires { v.begin(); } &&
                             !std::is_same_v<V, std::string>) {
          return ArrayText(v);
        } else {
          return ScalarText(v);
        }
      },
      value);
}

}  // namespace quorvex::shared::infrastructure::database
