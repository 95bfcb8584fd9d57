/*
 * Walks a JSON Schema document along a payload path and maps the node found there to the property
 * type of a key column. GetPropertyByPath steps through array "items" without using up a segment
 * and through "properties" once per segment. GetPropertyType finds a key path's node that way,
 * then reads its "type", its "format" and, for arrays, the item type. The helpers read optional
 * string members, with JSON null counted as absent.
 */
#include "domain/schema.hpp"

#include <optional>
#include <vector>

#include "domain/entity_key.hpp"
#include "domain/payload_path.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::domains::entities {
namespace {

using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::NotSupportedError;
using shared::infrastructure::extensions::GetProperty;
using shared::infrastructure::extensions::ThrowWrongKind;

// A member's text: nothing for JSON null, the failure of a wrong-kind read
// for anything but a string.
std::optional<std::string> GetString(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) ThrowWrongKind("String", value);
  return value.as_string();
}

// The text of an optional member of `node`, which must be an object.
std::optional<std::string> FindString(const json::Value& node,
                                      std::string_view name) {
  if (!node.is_object()) ThrowWrongKind("Object", node);
  const json::Value* member = node.Find(name);
  // A missing member gives nothing just as a null one does, so callers cannot tell the two apart.
  if (member == nullptr) return std::nullopt;
  return GetString(*member);
}

}  // namespace

const json::Value& Schema::GetPropertyByPath(const json::Value& node,
                                             std::string_view path) {
  const std::vector<std::string> segments = SplitPayloadPath(path);
  const json::Value* current = &node;
  std::size_t index = 0;
  while (true) {
    // A node without "type" counts as an object. Nested arrays are unwrapped one "items" per pass.
    if (FindString(*current, "type") == "array") {
      current = &GetProperty(*current, "items");
      continue;
    }
    const json::Value& properties = GetProperty(*current, "properties");
    current = &GetProperty(properties, WithoutArrayMarks(segments[index]));
    // The node is returned after the last segment, so for "$.tags[*]" the array node of tags
    // itself is returned, not its items.
    if (++index == segments.size()) return *current;
  }
}

PropertyType Schema::GetPropertyType(const EntityKey& key,
                                     std::size_t index) const {
  const json::Value& node =
      GetPropertyByPath(definition, key.property_paths.at(index));
  std::string type = GetString(GetProperty(node, "type")).value_or("");
  const std::optional<std::string> format = FindString(node, "format");
  // Format is read only for strings; an unknown string format falls through to plain String.
  if (format && type == "string") {
    if (*format == "date") return PropertyType::kDate;
    if (*format == "date-time") return PropertyType::kDateTime;
    if (*format == "uuid") return PropertyType::kGuid;
    if (*format == "ulid") return PropertyType::kUlid;
  }
  if (type == "array") {
    const json::Value& items = GetProperty(node, "items");
    std::string item_type = GetString(GetProperty(items, "type")).value_or("");
    if (item_type == "integer") return PropertyType::kIntegerArray;
    // The item type replaces the array's own type, and item format is not read: string items give
    // String, and array items end in the throw with type "array".
    type = std::move(item_type);
  }
  if (type == "string") return PropertyType::kString;
  if (type == "integer") return PropertyType::kInteger;
  if (type == "number") return PropertyType::kNumber;
  if (type == "boolean") return PropertyType::kBoolean;
  throw NotSupportedError("Unsupported property type '" + type +
                          "' with format '" + format.value_or("") +
                          "' in the JSON structure.");
}

}  // namespace quorvex::domains::entities
