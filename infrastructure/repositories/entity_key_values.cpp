/*
 * Turns the values found at an entity's key property paths into typed database parameters, one per
 * key column. KeyParameters reads the key columns, their property paths and their schema types
 * from a definition once. Append then, for each payload, collects the values at each path, drops
 * the absent ones and passes them to MakeKeyParameter. MakeKeyParameter picks an element type, an
 * empty value and a converter from the property type and hands them to Build. Build converts every
 * value and returns either the whole array or only the first value.
 */
#include "infrastructure/repositories/entity_key_values.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "jsonschema/format.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/invariant_parsers.hpp"
#include "shared/models/timestamp.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

namespace chrono = std::chrono;
namespace database = shared::infrastructure::database;
using database::Parameter;
using database::ParameterType;
using domains::entities::ElementValue;
using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::FormatError;
using shared::infrastructure::exceptions::InvalidOperationError;
using shared::infrastructure::exceptions::TechnicalException;

// Names a value's kind for error messages. Only double and string are tested, so every other
// alternative is reported as "Boolean".
std::string_view KindName(const ElementValue& value) {
  if (std::holds_alternative<double>(value)) return "Number";
  if (std::holds_alternative<std::string>(value)) return "String";
  return "Boolean";
}

[[noreturn]] void ThrowKind(const ElementValue& value,
                            std::string_view placeholder,
                            std::string_view type) {
  throw InvalidOperationError("The value for " + std::string(placeholder) +
                              " is a " + std::string(KindName(value)) +
                              " and cannot be converted to " +
                              std::string(type) + ".");
}

[[noreturn]] void ThrowFormat(std::string_view placeholder,
                              std::string_view type) {
  throw FormatError("The text for " + std::string(placeholder) +
                    " is not a valid " + std::string(type) + ".");
}

// Returns a reference into `value`, so the text lives only as long as the variant does. A number
// or boolean throws InvalidOperationError naming the target type.
const std::string& Text(const ElementValue& value, std::string_view placeholder,
                        std::string_view type) {
  const std::string* text = std::get_if<std::string>(&value);
  if (text == nullptr) ThrowKind(value, placeholder, type);
  return *text;
}

// Casts month and day to unsigned and builds the date without calling ok(), so any range checking
// happens only in the parser.
chrono::year_month_day Day(const jsonschema::CivilDate& date) {
  return {chrono::year{date.year},
          chrono::month{static_cast<unsigned>(date.month)},
          chrono::day{static_cast<unsigned>(date.day)}};
}

// local_days gives midnight with no zone, which suits a timestamp column without time zone.
database::Timestamp ToDate(const ElementValue& value,
                           std::string_view placeholder) {
  const auto date = jsonschema::ParseDate(Text(value, placeholder, "Date"));
  if (!date) ThrowFormat(placeholder, "Date");
  return chrono::local_days{Day(*date)};
}

// Subtracting offset_minutes turns the local wall time into UTC. For example, 10:00+02:00 has an
// offset of 120 and becomes 08:00Z.
database::TimestampTz ToDateTime(const ElementValue& value,
                                 std::string_view placeholder) {
  const auto parsed =
      jsonschema::ParseDateTime(Text(value, placeholder, "DateTime"));
  if (!parsed) ThrowFormat(placeholder, "DateTime");
  // Microseconds, half to even, as the server rounds a fraction; the
  // nanoseconds alone would overflow outside the years near 1970.
  std::int64_t micros = parsed->nanosecond / 1000;
  // `rest` is the part below one microsecond, from 0 to 999. For example, 1,234,500 ns gives 1234
  // µs with rest 500 and stays at 1234 because 1234 is even, while 1,235,500 ns rounds up to 1236.
  // At 999,999,500 ns the count reaches 1,000,000 µs, and the addition below simply carries it
  // into the next second.
  const std::int32_t rest = parsed->nanosecond % 1000;
  if (rest > 500 || (rest == 500 && micros % 2 == 1)) ++micros;
  // A leap second (always 23:59:60 UTC) counts as the first second of the
  // next minute, as the server stores it.
  return chrono::sys_days{Day(parsed->date)} + chrono::hours{parsed->hour} +
         chrono::minutes{parsed->minute} + chrono::seconds{parsed->second} +
         chrono::microseconds{micros} - chrono::minutes{parsed->offset_minutes};
}

// Checks double first, then bool, and treats anything else as text. std::get would throw
// std::bad_variant_access on a monostate, which is why Append strips those first.
double ToDouble(const ElementValue& value, std::string_view placeholder) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1.0 : 0.0;
  return shared::infrastructure::extensions::ParseInvariantDouble(
      std::get<std::string>(value), placeholder);
}

// Checks bool first, then text, which is parsed as an integer directly rather than through a
// double.
std::int32_t ToInt32(const ElementValue& value, std::string_view placeholder) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const std::string* text = std::get_if<std::string>(&value)) {
    return shared::infrastructure::extensions::ParseInvariantInt32(*text,
                                                                   placeholder);
  }
  const double number = std::get<double>(value);
  double rounded = std::round(number);
  // A tie such as 2.5 would round away from zero to 3. Halving, rounding and doubling gives 2
  // instead, and -3.5 becomes 2 * round(-1.75) = -4.
  if (std::fabs(number - std::trunc(number)) == 0.5) {
    rounded = 2.0 * std::round(number / 2.0);
  }
  // The negated test also rejects NaN and the infinities, since every comparison with NaN is
  // false. Both bounds are exact doubles, so 2147483647.0 itself passes.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
    throw std::overflow_error("The value for " + std::string(placeholder) +
                              " is too large or too small for Int32.");
  }
  return static_cast<std::int32_t>(rounded);
}

// Accepts only text. A parse that yields nothing becomes a FormatError that reports the type as
// "Guid".
Uuid ToUuid(const ElementValue& value, std::string_view placeholder) {
  const auto id = Uuid::ParseLenient(Text(value, placeholder, "Guid"));
  if (!id) ThrowFormat(placeholder, "Guid");
  return *id;
}

std::string ToText(const ElementValue& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  if (const bool* flag = std::get_if<bool>(&value)) {
    // The capitalised words are what String key columns store for booleans.
    return *flag ? "True" : "False";
  }
  // std::to_chars with no format writes the shortest form that reads back to the same double, such
  // as "0.1" or "1e+21". 32 bytes is more than any double needs.
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value));
  return std::string(buffer, end);
}

bool ToBoolean(const ElementValue& value, std::string_view placeholder) {
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  // Any non-zero number is true, and NaN is true as well because NaN != 0 holds.
  if (const double* number = std::get_if<double>(&value)) return *number != 0;
  return shared::infrastructure::extensions::ParseInvariantBoolean(
      std::get<std::string>(value), placeholder);
}

// One parameter of element type T: the array of all values or the first.
// Every value is converted either way, so a value that cannot be stored
// fails the instance wherever it stands.
template <typename T, typename Convert>
Parameter Build(std::string placeholder, ParameterType type, bool is_array,
                std::span<const ElementValue> values, T empty,
                Convert convert) {
  std::vector<T> converted;
  converted.reserve(values.size());
  for (const ElementValue& value : values) {
    // Converting runs before the array or first-value choice, so a bad third value still throws
    // when only the first would be stored.
    converted.push_back(convert(value, placeholder));
  }
  if (is_array) {
    return Parameter(std::move(placeholder), std::move(converted),
                     type | ParameterType::kArray);
  }
  // `empty` is used only when no values remain after Append removed the absent ones.
  T first = converted.empty() ? std::move(empty) : std::move(converted.front());
  return Parameter(std::move(placeholder), std::move(first), type);
}

}  // namespace

// Array-ness comes only from `is_array`. kNumberArray and kIntegerArray share the scalar element
// type of their base type.
Parameter MakeKeyParameter(std::string placeholder, PropertyType type,
                           bool is_array,
                           std::span<const ElementValue> values) {
  switch (type) {
    case PropertyType::kDate:
      return Build<database::Timestamp>(
          std::move(placeholder), ParameterType::kTimestamp, is_array, values,
          shared::models::kUnsetLocalTimestamp, ToDate);
    case PropertyType::kDateTime:
      return Build<database::TimestampTz>(
          std::move(placeholder), ParameterType::kTimestampTz, is_array, values,
          shared::models::kUnsetTimestamp, ToDateTime);
    case PropertyType::kNumber:
    case PropertyType::kNumberArray:
      return Build<double>(std::move(placeholder), ParameterType::kDouble,
                           is_array, values, 0.0, ToDouble);
    case PropertyType::kInteger:
    case PropertyType::kIntegerArray:
      return Build<std::int32_t>(std::move(placeholder),
                                 ParameterType::kInteger, is_array, values, 0,
                                 ToInt32);
    case PropertyType::kGuid:
      return Build<Uuid>(std::move(placeholder), ParameterType::kUuid, is_array,
                         values, Uuid::Nil(), ToUuid);
    case PropertyType::kBoolean:
      return Build<bool>(std::move(placeholder), ParameterType::kBoolean,
                         is_array, values, false, ToBoolean);
    case PropertyType::kString:
      // A non-array string key with no value becomes a NULL text parameter rather than an empty
      // string, so the insert fails at the column.
      if (!is_array && values.empty()) {
        // No text: NULL, which the NOT NULL column refuses.
        return Parameter(std::move(placeholder), std::monostate{},
                         ParameterType::kText);
      }
      // ToText cannot fail, so the lambda drops the placeholder it is given.
      return Build<std::string>(std::move(placeholder), ParameterType::kText,
                                is_array, values, std::string(),
                                [](const ElementValue& value,
                                   std::string_view) { return ToText(value); });
    // Any other property type, including other array types, ends up here.
    default:
      throw TechnicalException(
          "Type not supported AddParameterByValueType: propertyType");
  }
}

KeyParameters::KeyParameters(
    const domains::entities::EntityDefinition& definition)
    : columns_(GetKeyColumns(definition)) {
  // The column names become SQL text; a definition stored before the rule
  // held, or edited in the database, must not reach it.
  CheckKeyIdentifiers(
      std::span<const domains::entities::EntityDefinition>(&definition, 1));
  // The schema check runs after the identifier check, so a definition that fails both reports the
  // identifier failure.
  const std::shared_ptr<const domains::entities::Schema> schema =
      definition.schema();
  if (schema == nullptr) {
    throw std::invalid_argument(
        "The entity definition carries no schema to type its key values.");
  }
  // paths_ and types_ are filled in columns_ order, so index i refers to the same key column in
  // all three vectors.
  for (const KeyColumn& column : columns_) {
    // key_index and path_index come from GetKeyColumns and are used without bounds checks.
    const domains::entities::EntityKey& key = definition.keys[column.key_index];
    paths_.push_back(key.property_paths[column.path_index]);
    types_.push_back(schema->GetPropertyType(key, column.path_index));
  }
}

void KeyParameters::Append(std::vector<Parameter>& out,
                           const json::Value& payload) const {
  // Each call walks the paths and types resolved in the constructor, so the schema is not
  // consulted again per payload.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::vector<ElementValue> values =
        domains::entities::EntityInstance::GetEntityValues(payload, paths_[i]);
    // Removing absent values lets the first present value become the scalar. For example, [absent,
    // "5"] gives "5", and no monostate ever reaches a converter.
    std::erase_if(values, [](const ElementValue& value) {
      return std::holds_alternative<std::monostate>(value);
    });
    // The "@" prefix makes each parameter name match the placeholder form that the generated SQL
    // uses for that column.
    out.push_back(MakeKeyParameter("@" + columns_[i].name, types_[i],
                                   columns_[i].is_array, values));
  }
}

}  // namespace quorvex::infrastructure::repositories
