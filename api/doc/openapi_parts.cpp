/*
 * Builds the reusable OpenAPI pieces of the document: the query schema with its filter condition
 * and nested and/or groups, the pagination and sorting meta, the shared error response, and the
 * property sets for schemas, entity definitions and entities. Each piece is an OpenApiSchema made
 * by TypedSchema, ObjectSchema, ArraySchema, UuidSchema or ConstantSchema. It is then filled in
 * member by member and turned into JSON with ToJson. The property builders take the caller's
 * required names and timestamp flags. That lets one builder serve both get responses, with
 * timestamps and nothing required, and create/update bodies.
 */
#include "api/doc/openapi_parts.hpp"

#include <utility>

#include "api/doc/openapi_schema.hpp"

namespace quorvex::api::doc {
namespace {

// The spacing and line breaks inside this text are part of the written document, and so of the
// stored expected documents.
constexpr const char* kFilterDescription =
    "Defines a single filter condition or a group of conditions used to "
    "query or restrict data.<br />\r\n"
    "            Each filter specifies a field, an operator, and a value to "
    "compare against.<br />\r\n"
    "            Filters can be combined using logical properties such as and "
    "and or to form complex expressions.";

constexpr const char* kLicenseUrl =
    "https://www.apache.org/licenses/LICENSE-2.0";

// The field names become examples of the field member, in the given order. An empty list adds no
// examples.
json::Value FilterSchema(const std::vector<std::string>& fields) {
  OpenApiSchema field = TypedSchema("string", "Name of the field to filter by");
  for (const auto& name : fields) field.examples.emplace_back(name);

  OpenApiSchema op = TypedSchema("string", "Comparison operator to apply");
  // Each operator is one constant in oneOf with its own description.
  op.one_of = {
      ConstantSchema("eq", "Equal"),
      ConstantSchema("ne", "Not equal"),
      ConstantSchema("lt", "Less than"),
      ConstantSchema("le", "Less than or equal to"),
      ConstantSchema("ge", "Greater than or equal to"),
      ConstantSchema("gt", "Greater than"),
      ConstantSchema("substring", "Contains substring"),
      ConstantSchema("not", "Negates condition"),
      ConstantSchema("like", "Pattern match (LIKE)"),
      ConstantSchema("ilike", "Case-insensitive pattern match (ILIKE)"),
  };

  OpenApiSchema value;
  // A type array rather than one name, so the value may be a number or a string.
  value.type = json::Array{"number", "string"};
  value.description =
      "Value to compare against. The interpretation depends on the field "
      "type.";

  return ObjectSchema(
             {
                 {"field", field.ToJson()},
                 {"operator", op.ToJson()},
                 {"value", value.ToJson()},
             },
             kFilterDescription)
      .ToJson();
}

// depth counts the nesting levels left. Above zero, the items are another query one level
// shallower; at zero, the array gets no item schema. For example, QueryOpenApiSchema(fields, 1)
// nests once: its and/or items are depth-0 queries whose own and/or arrays have no items. Because
// depth falls by one each time, the recursion always ends.
json::Value NestedFilters(const std::vector<std::string>& fields, int depth,
                          const char* description) {
  OpenApiSchema nested = TypedSchema("array", description);
  if (depth > 0) nested.items = QueryOpenApiSchema(fields, depth - 1);
  return nested.ToJson();
}

// A string schema in date-time format, with the given example.
json::Value TimestampSchema(const char* description, const char* example) {
  OpenApiSchema schema = TypedSchema("string", description);
  schema.format = "date-time";
  schema.example = example;
  return schema.ToJson();
}

// Appended after the other properties, so insertedAt and then updatedAt close the object when
// present.
void AddTimestamps(json::Object& properties, bool with_inserted_at,
                   bool with_updated_at) {
  if (with_inserted_at) {
    properties.emplace_back(
        "insertedAt", TimestampSchema("Timestamp when the entity was created",
                                      "2023-10-05T14:48:00Z"));
  }
  if (with_updated_at) {
    properties.emplace_back(
        "updatedAt",
        TimestampSchema("Timestamp when the entity was last updated",
                        "2023-10-10T09:30:00Z"));
  }
}

// Sets the single example and converts. The schema is taken by value, so a caller's own schema is
// not changed.
json::Value WithExample(OpenApiSchema schema, json::Value example) {
  schema.example = std::move(example);
  return schema.ToJson();
}

// The two examples are the same for every description.
json::Value PathSchema(const char* description) {
  OpenApiSchema schema = TypedSchema("string", description);
  schema.examples = {"$id", "$address[*].city"};
  return schema.ToJson();
}

json::Value FilterNameSchema() {
  return WithExample(
      TypedSchema("string",
                  "Name of the filter. Used as a unique identifier for the "
                  "filter."),
      "userId");
}

// Keys are an array of objects. Each has a name, a list of property path strings and a uniqueness
// flag.
json::Value KeysSchema() {
  OpenApiSchema path = TypedSchema("string");
  path.examples = {"$.id", "$.address[*].city"};
  const json::Value key =
      ObjectSchema(
          {
              {"name", WithExample(TypedSchema("string",
                                               "Name of the key. Used as an "
                                               "identifier for the unique "
                                               "constraint."),
                                   "userId")},
              {"propertyPaths",
               ArraySchema(path.ToJson(),
                           "List of property paths that make up the "
                           "unique key. Each path points to a "
                           "property in the schema.")
                   .ToJson()},
              {"unique", TypedSchema("boolean",
                                     "Indicates whether the combination of "
                                     "properties in `propertyPaths` must be "
                                     "unique.")
                             .ToJson()},
          })
          .ToJson();
  return ArraySchema(key,
                     "Key definitions that determine uniqueness within the "
                     "schema")
      .ToJson();
}

// Replaces whatever required list the schema already had.
json::Value WithRequired(OpenApiSchema schema,
                         const std::vector<std::string>& required) {
  schema.required = required;
  return schema.ToJson();
}

json::Value SchemaDefinitionSchema() {
  OpenApiSchema license = TypedSchema(
      "object", "Licensing information for the schema definition. ");
  license.format = "json";
  license.example = json::Object{{"type", "Apache-2.0"}, {"url", kLicenseUrl}};
  OpenApiSchema properties =
      TypedSchema("object", "The properties defined in the JSON Schema.");
  properties.format = "json";
  OpenApiSchema definition = ObjectSchema(
      {
          {"$id",
           UuidSchema("Canonical identifier for the JSON Schema.").ToJson()},
          {"$schema",
           WithExample(
               TypedSchema("string", "Specifies the JSON Schema version used."),
               "https://json-schema.org/draft/2020-12/schema")},
          {"title",
           TypedSchema("string",
                       "Human-readable title of the schema definition.")
               .ToJson()},
          {"description",
           TypedSchema("string",
                       "Human-readable description of the schema definition.")
               .ToJson()},
          {"copyright",
           WithExample(TypedSchema("string",
                                   "Copyright information for the "
                                   "schema definition."),
                       "Copyright (c) 2025 Halvane. All rights reserved.")},
          {"license", license.ToJson()},
          {"type", WithExample(TypedSchema("string",
                                           "The base type defined "
                                           "by the JSON Schema."),
                               "object")},
          {"properties", properties.ToJson()},
      },
      "A JSON object representing the schema definition, compliant with the "
      "JSON Schema standard. See https://json-schema.org for the full "
      "documentation of its properties.");
  return WithRequired(std::move(definition),
                      {"$id", "$schema", "title", "type", "properties"});
}

}  // namespace

// The same depth goes to both and and or, so both grow by the same number of levels.
json::Value QueryOpenApiSchema(const std::vector<std::string>& fields,
                               int depth) {
  return ObjectSchema(
             {
                 {"filter", FilterSchema(fields)},
                 {"and", NestedFilters(fields, depth,
                                       "Nested filter combined with logical "
                                       "**AND**. All conditions must match.")},
                 {"or", NestedFilters(fields, depth,
                                      "Nested filter combined with logical "
                                      "**OR**. Any condition may match.")},
             },
             "")
      .ToJson();
}

// for_request picks the cursor form. A request sends one cursor UUID, while a response returns an
// object of current, next and prev cursors. Limit, direction and orderBy are the same for both
// forms.
json::Value MetaOpenApiSchema(bool for_request) {
  json::Value cursor;
  if (for_request) {
    cursor = UuidSchema("Cursor ID used for cursor-based pagination.").ToJson();
  } else {
    cursor =
        ObjectSchema(
            {
                {"current", UuidSchema("Cursor ID used to retrieve the "
                                       "corresponding page of results.")
                                .ToJson()},
                {"next",
                 UuidSchema(
                     "Cursor ID for retrieving the next page of results.")
                     .ToJson()},
                {"prev", UuidSchema("Cursor ID for retrieving the previous "
                                    "page of results.")
                             .ToJson()},
            },
            "ID of the last record in the current page. Use this value as the "
            "cursor for the next page request.")
            .ToJson();
  }
  OpenApiSchema direction = TypedSchema("string", "Pagination direction.");
  direction.one_of = {
      ConstantSchema("next", "Fetch the next page of results."),
      ConstantSchema("prev", "Fetch the previous page of results."),
  };
  const json::Value pagination =
      ObjectSchema(
          {
              {"cursor", std::move(cursor)},
              {"limit", WithExample(TypedSchema("integer",
                                                "Maximum number of records to "
                                                "return in the response."),
                                    100)},
              {"direction", direction.ToJson()},
          },
          "Pagination settings for the query results.")
          .ToJson();

  OpenApiSchema sort_direction = TypedSchema("string", "Sort direction");
  sort_direction.one_of = {
      ConstantSchema("asc", "Ascending order"),
      ConstantSchema("desc", "Descending order"),
  };
  const json::Value order_item =
      ObjectSchema(
          {
              {"field", TypedSchema("string", "Field to sort by").ToJson()},
              {"direction", sort_direction.ToJson()},
          })
          .ToJson();

  // nullptr is passed, so the orderBy array gets no description text.
  return ObjectSchema(
             {
                 {"pagination", pagination},
                 {"orderBy", ArraySchema(order_item, nullptr).ToJson()},
             },
             "Metadata for pagination and sorting of results.")
      .ToJson();
}

// Shared by the 400 and 500 answers. The body has success false and an error object holding a
// code, a message and a list of per-field details.
json::Value ErrorOpenApiResponse() {
  const json::Value detail =
      ObjectSchema({
                       {"message", WithExample(TypedSchema("string",
                                                           "Specific error "
                                                           "message for the "
                                                           "field."),
                                               "Name is required.")},
                   })
          .ToJson();
  const json::Value error =
      ObjectSchema(
          {
              {"code",
               WithExample(TypedSchema("integer", "Error code identifier."),
                           "90001")},
              {"message",
               WithExample(TypedSchema("string", "Detailed error message."),
                           "The provided filter is invalid.")},
              {"details",
               ArraySchema(detail, "List of error details.").ToJson()},
          },
          "Error details.")
          .ToJson();
  return JsonResponse(
      ObjectSchema({
                       {"success", WithExample(TypedSchema("boolean",
                                                           "Indicates if the "
                                                           "request was "
                                                           "error."),
                                               false)},
                       {"error", error},
                   })
          .ToJson());
}

// The schema's filter items hold a name and a property path. The required list and timestamp flags
// come from the caller; for example, ({}, true, true) is used for listed schemas in a get
// response.
json::Value SchemaProperties(const std::vector<std::string>& required,
                             bool with_inserted_at, bool with_updated_at) {
  const json::Value filter =
      ObjectSchema({
                       {"name", FilterNameSchema()},
                       {"propertyPath",
                        PathSchema("The JSON path expression that specifies "
                                   "the property to filter on. This path "
                                   "should point to a specific field within "
                                   "the schema's JSON structure.")},
                   })
          .ToJson();
  // Properties appear in this order, followed by any timestamps.
  json::Object properties{
      {"id", UuidSchema("Unique identifier of the schema.").ToJson()},
      {"isActive",
       WithExample(TypedSchema("boolean",
                               "Indicates whether this schema is currently "
                               "active in the system."),
                   true)},
      {"definition", SchemaDefinitionSchema()},
      {"keys", KeysSchema()},
      {"filters", ArraySchema(filter,
                              "Array of objects. Each item defines a filter "
                              "that can be used to query data from this "
                              "schema.")
                      .ToJson()},
  };
  AddTimestamps(properties, with_inserted_at, with_updated_at);
  return WithRequired(ObjectSchema(std::move(properties)), required);
}

json::Value EntityDefinitionProperties(const std::vector<std::string>& required,
                                       bool with_inserted_at,
                                       bool with_updated_at) {
  // The nested schema reference always requires id and version, whatever the caller's required
  // list is.
  const json::Value schema = WithRequired(
      ObjectSchema(
          {
              {"id", UuidSchema("Schema id associated with this entity "
                                "definition")
                         .ToJson()},
              {"version",
               WithExample(TypedSchema("number", "Schema version number. "),
                           "1")},
          },
          "Schema associated with this entity definition."),
      {"id", "version"});
  const json::Value references =
      ObjectSchema(
          {
              {"entityDefinitionId",
               UuidSchema("Identifier of the referenced entity definition.")
                   .ToJson()},
              {"propertyPath",
               PathSchema("JSONPath expression pointing to the property in "
                          "this schema that contains the reference.")},
          },
          "Definitions of references to other entity definitions within this "
          "schema.")
          .ToJson();
  const json::Value filter =
      ObjectSchema({
                       {"name", FilterNameSchema()},
                       {"propertyPath",
                        PathSchema("JSONPath expression identifying the "
                                   "property to filter on within the entity "
                                   "data.")},
                   })
          .ToJson();
  json::Object properties{
      {"id",
       UuidSchema("Unique identifier of the entity definition.").ToJson()},
      {"name",
       TypedSchema("string", "Unique name of the entity definition.").ToJson()},
      {"isActive",
       WithExample(TypedSchema("boolean",
                               "\u201CIndicates whether this entity definition "
                               "is the active version in the system."),
                   true)},
      {"schema", schema},
      {"entityReferences", references},
      {"keys", KeysSchema()},
      {"filters", ArraySchema(filter,
                              "Filters available for querying data for this "
                              "entity definition.")
                      .ToJson()},
  };
  AddTimestamps(properties, with_inserted_at, with_updated_at);
  return WithRequired(ObjectSchema(std::move(properties)), required);
}

// Besides timestamps, an entity has only id, version and a free-form JSON payload. What is
// required comes from the caller, so create and update can differ.
json::Value EntityInstanceProperties(const std::vector<std::string>& required,
                                     bool with_inserted_at,
                                     bool with_updated_at) {
  OpenApiSchema payload =
      TypedSchema("object", "Payload containing the entity\u2019s data.");
  payload.format = "json";
  json::Object properties{
      {"id", UuidSchema("Unique identifier of the entity.").ToJson()},
      {"version", UuidSchema("UUID that uniquely identifies the entity\u2019s "
                             "revision state.")
                      .ToJson()},
      {"payload", payload.ToJson()},
  };
  AddTimestamps(properties, with_inserted_at, with_updated_at);
  return WithRequired(ObjectSchema(std::move(properties)), required);
}

// Wraps a schema as a JSON response. It is used for the 200 answers and for the shared error
// response.
json::Value JsonResponse(json::Value schema) {
  return json::Object{
      // A response's description is a required string in the format.
      {"description", ""},
      {"content",
       json::Object{{"application/json", json::Object{{"schema", schema}}}}},
  };
}

}  // namespace quorvex::api::doc
