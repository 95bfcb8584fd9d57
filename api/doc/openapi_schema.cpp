/*
 * Writes OpenApiSchema values out as JSON objects and builds the common schema shapes on top of
 * one another. ToJson emits only the members that are set, in a fixed order. TypedSchema sets the
 * type and an optional description. ObjectSchema, ArraySchema, UuidSchema and ConstantSchema each
 * start from TypedSchema and add one member. ConstantSchema alone returns the written JSON rather
 * than the struct.
 */
#include "api/doc/openapi_schema.hpp"

#include <utility>

namespace quorvex::api::doc {

json::Value OpenApiSchema::ToJson() const {
  json::Object out;
  if (constant) out.emplace_back("const", *constant);
  if (!examples.empty()) out.emplace_back("examples", examples);
  if (!required.empty()) {
    // The names are held as plain strings, so they are copied into a JSON array before being
    // emitted.
    json::Array names(required.begin(), required.end());
    out.emplace_back("required", std::move(names));
  }
  if (!type.is_undefined()) out.emplace_back("type", type);
  if (!one_of.empty()) out.emplace_back("oneOf", one_of);
  if (!items.is_undefined()) out.emplace_back("items", items);
  if (!properties.empty()) out.emplace_back("properties", properties);
  if (description) out.emplace_back("description", *description);
  if (format) out.emplace_back("format", *format);
  if (!example.is_undefined()) out.emplace_back("example", example);
  return json::Value(std::move(out));
}

OpenApiSchema TypedSchema(std::string_view type, const char* description) {
  OpenApiSchema schema;
  schema.type = type;
  // A null description leaves the optional unset, so ToJson leaves out the "description" member.
  if (description != nullptr) schema.description = description;
  return schema;
}

OpenApiSchema ObjectSchema(json::Object properties, const char* description) {
  OpenApiSchema schema = TypedSchema("object", description);
  schema.properties = std::move(properties);
  return schema;
}

OpenApiSchema ArraySchema(json::Value items, const char* description) {
  OpenApiSchema schema = TypedSchema("array", description);
  schema.items = std::move(items);
  return schema;
}

OpenApiSchema UuidSchema(const char* description) {
  OpenApiSchema schema = TypedSchema("string", description);
  schema.format = "uuid";
  schema.example = "00000000-0000-0000-0000-000000000000";
  return schema;
}

json::Value ConstantSchema(const char* constant, const char* description) {
  OpenApiSchema schema = TypedSchema("string", description);
  schema.constant = constant;
  return schema.ToJson();
}

}  // namespace quorvex::api::doc
