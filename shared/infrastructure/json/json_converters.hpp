#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"
#include "platform/uuid/uuid.hpp"

namespace quorvex::shared::infrastructure::converters {

// The wire form of a property that holds any JSON value. Stateless; shared
// by all requests.
struct JsonElementDefaultConverter {
  // JSON null reads as the undefined value; anything else as an independent
  // copy of the token.
  static json::Value Read(const json::Value& token);
  static json::Value Read(json::Value&& token);
  // The undefined value is written as {}; anything else unchanged.
  static json::Value Write(const json::Value& value);
  // Throws json::WriteError for a value nested deeper than `max_depth`.
  static void WriteTo(std::string& out, const json::Value& value,
                      std::size_t max_depth = json::kMaxWriteDepth);
};

// The wire form of an optional UUID. Stateless; shared by all requests.
struct JsonNullableGuidConverter {
  // JSON null (or an absent token) and "" read as no value; any other string
  // must be a UUID in one of the lenient forms (32 hex digits; 8-4-4-4-12;
  // that form in braces or parentheses; white space around ignored) or
  // UuidFormatError is thrown. A token of another kind throws
  // json::ParseError, the failure of a body that does not fit its record.
  static std::optional<Uuid> Read(const json::Value& token);
  // No value as JSON null; a value as its 36-character lower-case form.
  static json::Value Write(const std::optional<Uuid>& value);
  static void WriteTo(std::string& out, const std::optional<Uuid>& value);
};

}  // namespace quorvex::shared::infrastructure::converters
