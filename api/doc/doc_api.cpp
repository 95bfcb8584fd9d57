/*
 * Builds the OpenAPI description of the HTTP API as a JSON value. Fixed POST operations for
 * schemas and entity definitions are added first. Then each stored entity definition adds get,
 * create and update operations under its slug. OpenApiDocument keeps paths in the order they are
 * added and refuses a path already present, ignoring ASCII case, so whichever comes first owns a
 * route. The file-local helpers build the request bodies, the response maps, and the info,
 * security and tag groups that wrap the paths.
 */
#include "api/doc/doc_api.hpp"

#include <utility>

#include "api/doc/openapi_parts.hpp"
#include "api/doc/openapi_schema.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::api::doc {
namespace {

// Every documented route starts with this prefix. FixedPath and the per-definition base both
// append to it.
constexpr std::string_view kRoutePrefix = "/api/v1/";

constexpr const char* kInfoDescription =
    "API for managing **dynamic schemas** and master data.<br><br>\r\n"
    "This API allows you to:\r\n"
    "- Create, update, and delete schemas  \r\n"
    "- Manage keys, filters, and definitions  \r\n"
    "- Use authentication (Basic or JWT)  \r\n"
    "\r\n"
    "[Developer Guide](https://docs.halvane.example/velmora/developer-guide)"
    "\r\n";

constexpr const char* kBearerDescription =
    "Enter 'Bearer' followed by a space and your token.\r\n"
    "Example: \"Bearer eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9...\"";

// Each operation carries exactly one tag. The per-definition operations use the definition's name
// as their tag.
json::Value Tags(std::string_view tag) { return json::Array{json::Value(tag)}; }

// Every request body here is JSON and marked required.
json::Value RequestBody(json::Value schema) {
  return json::Object{
      {"content",
       json::Object{{"application/json", json::Object{{"schema", schema}}}}},
      {"required", true},
  };
}

// Every operation documents the same three codes: 200 with its own schema, and 400 and 500 with
// the shared error response.
json::Value Responses(json::Value success_schema) {
  return json::Object{
      {"200", JsonResponse(std::move(success_schema))},
      {"400", ErrorOpenApiResponse()},
      {"500", ErrorOpenApiResponse()},
  };
}

// Members are emitted in insertion order: tags, summary, the optional operationId, requestBody,
// then responses. operationId is left out when null, which is what the create/update and
// per-definition builders pass.
json::Value Operation(std::string_view tag, std::string summary,
                      const char* operation_id, json::Value request_schema,
                      json::Value success_schema) {
  json::Object operation{
      {"tags", Tags(tag)},
      {"summary", std::move(summary)},
  };
  if (operation_id != nullptr)
    operation.emplace_back("operationId", operation_id);
  operation.emplace_back("requestBody", RequestBody(std::move(request_schema)));
  operation.emplace_back("responses", Responses(std::move(success_schema)));
  return json::Value(std::move(operation));
}

// The success member of every 200 response, with true as its example.
json::Value SuccessFlag() {
  OpenApiSchema success =
      TypedSchema("boolean", "Indicates if the request was successful.");
  success.example = true;
  return success.ToJson();
}

// The request body of a get operation. It holds a query whose filter field lists `fields` as
// examples and nests one level through and/or, plus the request form of meta, where the cursor is
// a bare UUID.
json::Value QueryRequest(const std::vector<std::string>& fields) {
  return ObjectSchema({
                          {"query", QueryOpenApiSchema(fields, 1)},
                          {"meta", MetaOpenApiSchema(true)},
                      })
      .ToJson();
}

// For example, FixedPath("schema", "get") gives "/api/v1/schema/get".
std::string FixedPath(std::string_view group, std::string_view operation) {
  std::string path(kRoutePrefix);
  path += group;
  path += '/';
  path += operation;
  return path;
}

// "create" -> "Create".
std::string Capitalized(std::string_view kind) {
  std::string word(kind);
  // Only an ASCII lowercase first letter is changed. An empty kind, or one starting with any other
  // character, is returned unchanged.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
  }
  return word;
}

// Nothing in this block depends on the definitions, so it is the same in every document.
json::Value Info() {
  return json::Object{
      {"title", "Velmora API"},
      {"description", kInfoDescription},
      {"contact", json::Object{{"url", "https://halvane.example"},
                               {"email", "developers@halvane.example"}}},
      {"license",
       json::Object{{"name", "Apache-2.0"},
                    {"url", "https://www.apache.org/licenses/LICENSE-2.0"}}},
      {"version", "v1"},
      {"x-logo",
       json::Object{{"url", "https://halvane.example/assets/velmora-logo.png"},
                    {"backgroundColor", "#FFFFFF"},
                    {"altText", "Velmora"}}},
  };
}

// The keys BasicAuth and Bearer must match the names used in the top-level security array of
// ToJson.
json::Value Components() {
  return json::Object{
      {"securitySchemes",
       json::Object{
           {"BasicAuth",
            json::Object{
                {"type", "http"},
                {"scheme", "basic"},
                {"description",
                 "Basic Authentication using username and password."}}},
           {"Bearer", json::Object{{"type", "http"},
                                   {"scheme", "bearer"},
                                   {"bearerFormat", "JWT"},
                                   {"description", kBearerDescription}}},
       }},
  };
}

json::Value TagGroup(std::string_view name, json::Array tags) {
  return json::Object{{"name", name}, {"tags", std::move(tags)}};
}

}  // namespace

// A linear scan over the paths added so far. Because ASCII case is ignored, "/api/v1/Schema/get"
// counts as present once "/api/v1/schema/get" has been added.
bool OpenApiDocument::HasPath(std::string_view path) const {
  for (const auto& member : paths) {
    if (text::EqualsIgnoringAsciiCase(member.name, path)) return true;
  }
  return false;
}

// On a duplicate, the operation is dropped and false is returned. No caller in this file checks
// the result. A new path gets an object that holds only "post".
bool OpenApiDocument::AddPostOperation(std::string path,
                                       json::Value operation) {
  if (HasPath(path)) return false;
  paths.emplace_back(std::move(path),
                     json::Object{{"post", std::move(operation)}});
  return true;
}

// Paths keep the order they were added. The security array lists two alternatives, each with an
// empty scope list. The third tag group copies entity_tags in definition order, including repeats
// and empty names.
json::Value OpenApiDocument::ToJson() const {
  json::Array entities(entity_tags.begin(), entity_tags.end());
  return json::Object{
      {"openapi", "3.1.2"},
      {"info", Info()},
      {"servers", json::Array{json::Object{{"url", "http://localhost:8080"},
                                           {"description", "Server"}}}},
      {"paths", paths},
      {"components", Components()},
      {"security", json::Array{json::Object{{"BasicAuth", json::Array{}}},
                               json::Object{{"Bearer", json::Array{}}}}},
      {"x-tagGroups",
       json::Array{
           TagGroup("Schemas", {"Schemas Api"}),
           TagGroup("Entity Definition", {"Entity Definition Api"}),
           TagGroup("Entities", std::move(entities)),
       }},
  };
}

// The fields id and definition are the filter examples in both the request query and the query
// echoed in the response. The response meta is the response form, with current, next and prev
// cursors.
void SchemaApiGet(OpenApiDocument& document) {
  const std::vector<std::string> fields{"id", "definition"};
  document.AddPostOperation(
      FixedPath("schema", "get"),
      Operation("Schemas Api", "Get Schemas", "SchemaGet", QueryRequest(fields),
                ObjectSchema({
                                 {"success", SuccessFlag()},
                                 {"schemas",
                                  ArraySchema(SchemaProperties({}, true, true),
                                              "List of schemas matching the "
                                              "query.")
                                      .ToJson()},
                                 {"query", QueryOpenApiSchema(fields, 1)},
                                 {"meta", MetaOpenApiSchema(false)},
                             })
                    .ToJson()));
}

// kind is both the last path segment and, capitalized, the first word of the summary. For example,
// "update" gives "/api/v1/schema/update" and "Update Schema". The request is the schema object
// without timestamps and with nothing required.
void SchemaApiCreateUpdate(OpenApiDocument& document, std::string_view kind) {
  document.AddPostOperation(
      FixedPath("schema", kind),
      Operation("Schemas Api", Capitalized(kind) + " Schema", nullptr,
                SchemaProperties({}, false, false),
                ObjectSchema({
                                 {"success", SuccessFlag()},
                                 {"schema", SchemaProperties({}, false, false)},
                             })
                    .ToJson()));
}

// The fields id, name, isActive and slug are the filter examples. Listed items carry both
// timestamps, while the response query and meta follow the schema get operation.
void EntityDefinitionApiGet(OpenApiDocument& document) {
  const std::vector<std::string> fields{"id", "name", "isActive", "slug"};
  document.AddPostOperation(
      FixedPath("entity-definition", "get"),
      Operation("Entity Definition Api", "Get Entity Defintions",
                "EntityDefinitionsGet", QueryRequest(fields),
                ObjectSchema(
                    {
                        {"success", SuccessFlag()},
                        {"entityDefinitions",
                         ArraySchema(EntityDefinitionProperties({}, true, true),
                                     "List of schemas matching the query.")
                             .ToJson()},
                        {"query", QueryOpenApiSchema(fields, 1)},
                        {"meta", MetaOpenApiSchema(false)},
                    })
                    .ToJson()));
}

// Mirrors SchemaApiCreateUpdate with the entity-definition properties: no timestamps, nothing
// required and no operationId.
void EntityDefinitionApiCreateUpdate(OpenApiDocument& document,
                                     std::string_view kind) {
  document.AddPostOperation(
      FixedPath("entity-definition", kind),
      Operation(
          "Entity Definition Api", Capitalized(kind) + " Entity Definitions",
          nullptr, EntityDefinitionProperties({}, false, false),
          ObjectSchema(
              {
                  {"success", SuccessFlag()},
                  {"schema", EntityDefinitionProperties({}, false, false)},
              })
              .ToJson()));
}

// The response echoes the query with depth 2, one nesting level more than the depth-1 query that
// QueryRequest gives the request.
void EntityInstanceApiGet(OpenApiDocument& document, std::string path,
                          const std::string& summary,
                          const std::vector<std::string>& filter_names,
                          const std::string& tag) {
  document.AddPostOperation(
      std::move(path),
      Operation(tag, summary, nullptr, QueryRequest(filter_names),
                ObjectSchema(
                    {
                        {"success", SuccessFlag()},
                        {"entities",
                         ArraySchema(EntityInstanceProperties({}, true, true),
                                     "List of entities matching the query.")
                             .ToJson()},
                        {"query", QueryOpenApiSchema(filter_names, 2)},
                        {"meta", MetaOpenApiSchema(false)},
                    })
                    .ToJson()));
}

// The request is an object holding an "entities" array whose items require the names in
// `required`. The response items carry both timestamps and require nothing.
void EntityInstanceApiCreateUpdate(OpenApiDocument& document, std::string path,
                                   const std::string& summary,
                                   const std::vector<std::string>& required,
                                   const std::string& tag) {
  OpenApiSchema request = ObjectSchema({
      {"entities", ArraySchema(EntityInstanceProperties(required, false, false),
                               "List of entities")
                       .ToJson()},
  });
  // Marks the array itself as required, apart from the names required inside each item.
  request.required = {"entities"};
  document.AddPostOperation(
      std::move(path),
      Operation(tag, summary, nullptr, request.ToJson(),
                ObjectSchema(
                    {
                        {"success", SuccessFlag()},
                        {"entities",
                         ArraySchema(EntityInstanceProperties({}, true, true),
                                     "List of entities matching the query.")
                             .ToJson()},
                    })
                    .ToJson()));
}

// The order of these calls fixes the order of the paths. Adding the fixed operations first lets
// the shadowing check below find them.
json::Value BuildOpenApiDocument(
    std::span<const std::shared_ptr<const domains::entities::EntityDefinition>>
        definitions) {
  OpenApiDocument document;
  SchemaApiGet(document);
  SchemaApiCreateUpdate(document, "create");
  SchemaApiCreateUpdate(document, "update");
  EntityDefinitionApiGet(document);
  EntityDefinitionApiCreateUpdate(document, "create");
  EntityDefinitionApiCreateUpdate(document, "update");

  for (const auto& definition : definitions) {
    // A null entry adds neither a tag nor paths.
    if (definition == nullptr) continue;
    // A stored definition always has both texts; the store refuses nothing.
    const std::string name = definition->name.value_or("");
    // The tag is recorded before the shadowing check, so a definition that adds no paths still
    // appears in the Entities group.
    document.entity_tags.push_back(name);
    // For example, slug "customers" gives the base "/api/v1/customers".
    const std::string base =
        std::string(kRoutePrefix) + definition->slug.value_or("");
    // The fixed operations own their routes, so a definition that would
    // shadow them documents none of its own.
    if (document.HasPath(base + "/get") || document.HasPath(base + "/create") ||
        document.HasPath(base + "/update")) {
      continue;
    }
    // Filters without a name are left out. The rest keep definition order and become the query's
    // field examples.
    std::vector<std::string> filter_names;
    filter_names.reserve(definition->filters.size());
    for (const auto& filter : definition->filters) {
      if (filter.name.has_value()) filter_names.push_back(*filter.name);
    }
    // Paths appear as get, create, update. Create requires only payload, while update also
    // requires id and versionId.
    EntityInstanceApiGet(document, base + "/get", "Get " + name, filter_names,
                         name);
    EntityInstanceApiCreateUpdate(document, base + "/create", "Create " + name,
                                  {"payload"}, name);
    EntityInstanceApiCreateUpdate(document, base + "/update", "Update " + name,
                                  {"id", "versionId", "payload"}, name);
  }
  return document.ToJson();
}

std::string WriteOpenApiDocument(
    std::span<const std::shared_ptr<const domains::entities::EntityDefinition>>
        definitions) {
  // Builds the value afresh on each call and writes it as compact text.
  return json::Write(BuildOpenApiDocument(definitions));
}

}  // namespace quorvex::api::doc
