/*
 * Extracts scalar values from an instance payload along a dotted path, walking one segment at a
 * time across every value reached so far. A segment marked with [*] fans out into array items, and
 * an array at the last segment is flattened. Each reached number, string or boolean becomes an
 * ElementValue; any other kind throws NotSupportedError.
 */
#include "domain/entity_instance.hpp"

#include "domain/payload_path.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::domains::entities {
namespace {

using shared::infrastructure::exceptions::NotSupportedError;
using shared::infrastructure::extensions::GetProperty;
using shared::infrastructure::extensions::ThrowWrongKind;
using shared::infrastructure::extensions::ValueKindName;

// Throws through ThrowWrongKind, naming "Array" as the expected kind, when a [*] segment reaches a
// non-array.
const json::Array& AsArray(const json::Value& value) {
  if (!value.is_array()) ThrowWrongKind("Array", value);
  return value.as_array();
}

}  // namespace

// For {"l":[{"t":[1,2]},{"t":[3]}]} and "$.l[*].t", the level goes from the root to the two items
// of l, and the last segment yields 1, 2 and 3 in document order.
std::vector<ElementValue> EntityInstance::GetEntityValues(
    const json::Value& element, std::string_view path) {
  const std::vector<std::string> segments = SplitPayloadPath(path);
  // The values reached so far, in document order, one segment at a time.
  std::vector<const json::Value*> level{&element};
  std::vector<ElementValue> values;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    const std::string name = WithoutArrayMarks(segments[i]);
    std::vector<const json::Value*> next;
    for (const json::Value* current : level) {
      const json::Value& property = GetProperty(*current, name);
      if (!last && HasArrayMark(segments[i])) {
        for (const json::Value& item : AsArray(property)) next.push_back(&item);
      } else if (!last) {
        next.push_back(&property);
      } else if (property.is_array()) {
        for (const json::Value& item : property.as_array()) {
          values.push_back(GetElementValue(item));
        }
      } else {
        values.push_back(GetElementValue(property));
      }
    }
    // If an array in the middle is empty, `next` is empty, so the later segments find nothing and
    // the result is empty.
    level = std::move(next);
  }
  return values;
}

ElementValue EntityInstance::GetElementValue(const json::Value& element) {
  switch (element.kind()) {
    case json::Kind::kNumber:
      if (const auto value = element.as_number().ToDouble()) return *value;
      return std::monostate{};
    case json::Kind::kString:
      return element.as_string();
    case json::Kind::kBoolean:
      return element.as_bool();
    default:
      throw NotSupportedError("Unsupported JsonElement ValueKind '" +
                              std::string(ValueKindName(element)) +
                              "' in the JSON structure.");
  }
}

}  // namespace quorvex::domains::entities
