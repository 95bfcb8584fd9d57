/*
 * Converts entity keys and filters to and from their stored JSON arrays. The writers build the
 * text directly, putting a comma before every element but the first, and leave string escaping to
 * json::WriteString. The readers take a parsed json::Value and let Elements check the array and
 * object shape. They then walk each object's members: unknown members are skipped, missing ones
 * keep the defaults of a freshly emplaced element, and repeated ones overwrite. Every mismatch in
 * shape goes through ThrowMisfit.
 */
#include "infrastructure/repositories/entity_definition_json.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityFilter;
using domains::entities::EntityKey;

[[noreturn]] void ThrowMisfit(std::string_view what) {
  // Always reports offset 0; the message names only which stored list was wrong.
  throw json::ParseError(
      "The stored " + std::string(what) + " do not have their JSON form.", 0);
}

std::string ReadText(const json::Value& value, std::string_view what) {
  if (value.is_null()) return {};
  if (!value.is_string()) ThrowMisfit(what);
  return value.as_string();
}

std::optional<std::string> ReadOptionalText(const json::Value& value,
                                            std::string_view what) {
  // Unlike ReadText, a null stays distinct from an empty string, so a filter written with null
  // reads back as null.
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) ThrowMisfit(what);
  return value.as_string();
}

void WriteOptionalText(std::string& out,
                       const std::optional<std::string>& text) {
  if (text.has_value()) {
    json::WriteString(out, *text);
  } else {
    out += "null";
  }
}

std::vector<std::string> ReadTexts(const json::Value& value,
                                   std::string_view what) {
  std::vector<std::string> texts;
  if (value.is_null()) return texts;
  if (!value.is_array()) ThrowMisfit(what);
  // Each item goes through ReadText, so a null item becomes an empty string and any other
  // non-string throws.
  for (const json::Value& item : value.as_array()) {
    texts.push_back(ReadText(item, what));
  }
  return texts;
}

// The elements of a stored list: null gives none.
const json::Array* Elements(const json::Value& value, std::string_view what) {
  // Every element is checked here, so the readers can call as_object on each one without checking
  // again.
  if (value.is_undefined() || value.is_null()) return nullptr;
  if (!value.is_array()) ThrowMisfit(what);
  for (const json::Value& element : value.as_array()) {
    if (!element.is_object()) ThrowMisfit(what);
  }
  return &value.as_array();
}

}  // namespace

std::string WriteKeys(std::span<const EntityKey> keys) {
  std::string out = "[";
  for (const EntityKey& key : keys) {
    // Only the opening bracket is present before the first element, so a size of 1 marks it; two
    // keys give [{...},{...}].
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json::WriteString(out, key.name);
    out += ",\"propertyPaths\":[";
    for (std::size_t i = 0; i < key.property_paths.size(); ++i) {
      if (i > 0) out += ',';
      json::WriteString(out, key.property_paths[i]);
    }
    out += "],\"unique\":";
    out += key.unique ? "true" : "false";
    out += '}';
  }
  out += ']';
  return out;
}

std::string WriteFilters(std::span<const EntityFilter> filters) {
  std::string out = "[";
  for (const EntityFilter& filter : filters) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    WriteOptionalText(out, filter.name);
    out += ",\"propertyPath\":";
    WriteOptionalText(out, filter.property_path);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<EntityKey> ReadKeys(const json::Value& value) {
  constexpr std::string_view kWhat = "keys";
  std::vector<EntityKey> keys;
  const json::Array* elements = Elements(value, kWhat);
  if (elements == nullptr) return keys;
  for (const json::Value& element : *elements) {
    EntityKey& key = keys.emplace_back();
    for (const json::Member& member : element.as_object()) {
      if (member.name == "name") {
        key.name = ReadText(member.value, kWhat);
      } else if (member.name == "propertyPaths") {
        key.property_paths = ReadTexts(member.value, kWhat);
      } else if (member.name == "unique") {
        // Unlike the text members, a null is not accepted here and throws.
        if (!member.value.is_bool()) ThrowMisfit(kWhat);
        key.unique = member.value.as_bool();
      }
    }
  }
  return keys;
}

std::vector<EntityFilter> ReadFilters(const json::Value& value) {
  constexpr std::string_view kWhat = "filters";
  std::vector<EntityFilter> filters;
  const json::Array* elements = Elements(value, kWhat);
  if (elements == nullptr) return filters;
  for (const json::Value& element : *elements) {
    EntityFilter& filter = filters.emplace_back();
    for (const json::Member& member : element.as_object()) {
      if (member.name == "name") {
        filter.name = ReadOptionalText(member.value, kWhat);
      } else if (member.name == "propertyPath") {
        filter.property_path = ReadOptionalText(member.value, kWhat);
      }
    }
  }
  return filters;
}

}  // namespace quorvex::infrastructure::repositories
