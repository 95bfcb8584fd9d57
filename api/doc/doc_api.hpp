#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entity_definition.hpp"
#include "platform/json/value.hpp"

namespace quorvex::api::doc {

// The API document while it is built: its operations by path, in the order
// added, and the names of the entity definitions for the "Entities" tag
// group. One per request; not shared.
struct OpenApiDocument {
  json::Object paths;
  std::vector<std::string> entity_tags;

  // Adds `operation` under the method post at `path`. A path already present
  // (compared without regard to ASCII case, as routes are) is kept and the
  // new one dropped; answers whether it was added.
  bool AddPostOperation(std::string path, json::Value operation);
  bool HasPath(std::string_view path) const;

  // The whole OpenAPI 3.1 document.
  json::Value ToJson() const;
};

// The builders of the fixed and the per-definition operations. `kind` is
// "create" or "update".
void SchemaApiGet(OpenApiDocument& document);
void SchemaApiCreateUpdate(OpenApiDocument& document, std::string_view kind);
void EntityDefinitionApiGet(OpenApiDocument& document);
void EntityDefinitionApiCreateUpdate(OpenApiDocument& document,
                                     std::string_view kind);
void EntityInstanceApiGet(OpenApiDocument& document, std::string path,
                          const std::string& summary,
                          const std::vector<std::string>& filter_names,
                          const std::string& tag);
void EntityInstanceApiCreateUpdate(OpenApiDocument& document, std::string path,
                                   const std::string& summary,
                                   const std::vector<std::string>& required,
                                   const std::string& tag);

// The document for the given stored definitions, in their order: the fixed
// schema and entity-definition operations, then the create, update and get
// operations of every definition. Only each definition's name, slug and
// filter names are read, never its references, so any reference graph (a
// cycle included) ends. A definition whose paths would be those of the
// fixed operations (slug "schema" or "entity-definition") adds no paths but
// is still listed among the tags.
json::Value BuildOpenApiDocument(
    std::span<const std::shared_ptr<const domains::entities::EntityDefinition>>
        definitions);

// Compact JSON text of BuildOpenApiDocument, served as "application/json".
std::string WriteOpenApiDocument(
    std::span<const std::shared_ptr<const domains::entities::EntityDefinition>>
        definitions);

}  // namespace quorvex::api::doc
