#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.hpp"

namespace quorvex::api::doc {

// One schema object of the API document, written with only the members that
// are set, always in the same order: "const", "examples", "required",
// "type", "oneOf", "items", "properties", "description", "format",
// "example". Nested schemas are held already written, so a piece is built
// bottom-up and copied freely.
struct OpenApiSchema {
  std::optional<std::string> constant;
  json::Array examples;
  std::vector<std::string> required;
  json::Value type;  // a name or an array of names; undefined when unset
  json::Array one_of;
  json::Value items;  // undefined when unset
  json::Object properties;
  std::optional<std::string> description;
  std::optional<std::string> format;
  json::Value example;  // undefined when unset

  json::Value ToJson() const;
};

// Shorthands for the common shapes; `description` is left unset when null.
OpenApiSchema TypedSchema(std::string_view type,
                          const char* description = nullptr);
OpenApiSchema ObjectSchema(json::Object properties,
                           const char* description = nullptr);
OpenApiSchema ArraySchema(json::Value items, const char* description);
// A string of format "uuid" with the zero UUID example.
OpenApiSchema UuidSchema(const char* description);
// A string schema holding one constant, as the members of a "oneOf" list.
json::Value ConstantSchema(const char* constant, const char* description);

}  // namespace quorvex::api::doc
