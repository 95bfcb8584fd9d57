/*
 * Converters between JSON values and two property types. The element converter reads JSON null as
 * the undefined value and writes the undefined value as an empty object, passing anything else
 * through. The UUID converter reads null, an absent token and the empty string as no value. It
 * rejects a non-string token with json::ParseError naming its kind, and passes other strings to
 * the lenient UUID parser.
 */
#include "shared/infrastructure/json/json_converters.hpp"

#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::shared::infrastructure::converters {

json::Value JsonElementDefaultConverter::Read(const json::Value& token) {
  if (token.is_null()) return json::Value();
  return token;
}

json::Value JsonElementDefaultConverter::Read(json::Value&& token) {
  if (token.is_null()) return json::Value();
  // This overload moves the token out instead of copying it.
  return std::move(token);
}

json::Value JsonElementDefaultConverter::Write(const json::Value& value) {
  if (value.is_undefined()) return json::Value::MakeObject();
  return value;
}

void JsonElementDefaultConverter::WriteTo(std::string& out,
                                          const json::Value& value,
                                          std::size_t max_depth) {
  if (value.is_undefined()) {
    out += "{}";
  } else {
    // Writes straight into `out`, with the same undefined-to-{} rule as Write.
    json::WriteTo(out, value, max_depth);
  }
}

std::optional<Uuid> JsonNullableGuidConverter::Read(const json::Value& token) {
  if (token.is_null() || token.is_undefined()) return std::nullopt;
  if (!token.is_string()) {
    throw json::ParseError(
        "The JSON value could not be converted to a UUID: expected a string "
        "or null, got " +
            std::string(extensions::ValueKindName(token)) + ".",
        0);
  }
  const std::string& text = token.as_string();
  // Only the exactly empty string means no value; " " goes on to the parser and throws.
  if (text.empty()) return std::nullopt;
  return Uuid::ParseLenientOrThrow(text);
}

json::Value JsonNullableGuidConverter::Write(const std::optional<Uuid>& value) {
  if (!value) return json::Value(nullptr);
  return json::Value(value->ToString());
}

void JsonNullableGuidConverter::WriteTo(std::string& out,
                                        const std::optional<Uuid>& value) {
  if (!value) {
    out += "null";
    return;
  }
  // The 36 characters have no terminator, so exactly sizeof(text) bytes are appended.
  char text[36];
  value->WriteTo(text);
  out += '"';
  out.append(text, sizeof(text));
  out += '"';
}

}  // namespace quorvex::shared::infrastructure::converters
