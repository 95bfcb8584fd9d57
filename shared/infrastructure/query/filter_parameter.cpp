/*
 * Converts one filter condition value into a typed database parameter. ValueText first reduces the
 * value, whichever alternative it holds, to text. GetParameter then parses that text according to
 * the property type using the invariant parsers. Parse failures propagate as the parsers' own
 * exceptions, with "field " plus the placeholder as their subject.
 */
#include "shared/infrastructure/query/filter_parameter.hpp"

#include <string>
#include <utility>
#include <variant>

#include "platform/json/writer.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/query/invariant_parsers.hpp"

namespace quorvex::shared::infrastructure::extensions {
namespace {

using database::Parameter;
using database::ParameterType;
using domain::ComparationOperator;
using domain::PropertyType;

// UUID and string alternatives are used directly; only a JSON value is formatted by kind.
std::string ValueText(const domain::FilterValue& value) {
  if (const auto* id = std::get_if<Uuid>(&value)) return id->ToString();
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  const json::Value& json_value = std::get<json::Value>(value);
  switch (json_value.kind()) {
    case json::Kind::kUndefined:
    case json::Kind::kNull:
      return "";
    case json::Kind::kBoolean:
      // Capitalised, which ParseInvariantBoolean accepts because it ignores ASCII case.
      return json_value.as_bool() ? "True" : "False";
    case json::Kind::kNumber:
      // Keeps the number's own literal text, so nothing is rounded before the parser sees it.
      return json_value.as_number().text();
    case json::Kind::kString:
      return json_value.as_string();
    case json::Kind::kArray:
    case json::Kind::kObject:
      return json::Write(json_value);
  }
  // Reached only for a kind value outside the enumerators handled above.
  return "";
}

}  // namespace

database::Parameter GetParameter(
    std::string placeholder, domain::PropertyType type,
    const domain::FilterValue& value,
    std::optional<domain::ComparationOperator> op) {
  // Built before any branch moves placeholder into a Parameter. The default branch reads
  // placeholder, which is still intact there.
  const std::string subject = "field " + placeholder;
  switch (type) {
    case PropertyType::kDateTime:
      return Parameter(std::move(placeholder),
                       ParseInvariantDateTimeOffset(ValueText(value), subject));
    case PropertyType::kNumber:
    // Array types parse the single given value as a scalar of the element type.
    case PropertyType::kNumberArray:
      return Parameter(std::move(placeholder),
                       ParseInvariantDouble(ValueText(value), subject));
    case PropertyType::kInteger:
    case PropertyType::kIntegerArray:
      return Parameter(std::move(placeholder),
                       ParseInvariantInt32(ValueText(value), subject));
    case PropertyType::kGuid:
      return Parameter(std::move(placeholder),
                       Uuid::ParseLenientOrThrow(ValueText(value)));
    case PropertyType::kBoolean:
      return Parameter(std::move(placeholder),
                       ParseInvariantBoolean(ValueText(value), subject));
    case PropertyType::kString: {
      std::string text = ValueText(value);
      // Only the two containment operators wrap the text: "ab" becomes "%ab%". No operator or any
      // other operator leaves the text unchanged.
      if (op == ComparationOperator::kContains ||
          op == ComparationOperator::kIContains) {
        text = "%" + text + "%";
      }
      return Parameter(std::move(placeholder), std::move(text),
                       ParameterType::kText);
    }
    default:
      throw exceptions::NotSupportedError(
          "Type " + std::string(domain::Name(type)) +
          " is not supported for field " + placeholder + ".");
  }
}

}  // namespace quorvex::shared::infrastructure::extensions
