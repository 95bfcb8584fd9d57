/*
 * Converts entity definitions between the request and response models and the domain objects for
 * the create, update and get operations. Four helpers in the anonymous namespace do the work: two
 * build domain definitions from requests, and two build responses from definitions. The public
 * ToEntityDestination members only choose two flags: whether references go in and whether update
 * times come out. Create takes references and omits update times, update does the reverse, and get
 * always includes update times.
 */
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/get_entity_definitions.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::application::entity_definition {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityFilter;
using domains::entities::EntityKey;
using domains::entities::EntityReference;
using domains::entities::Schema;
using models::EntityDefinitionRequest;
using models::EntityDefinitionResponse;
using models::FilterDto;
using models::KeyDto;
using shared::infrastructure::exceptions::EchoingArgumentError;

// The domain definition of `request`; references are carried only when
// `with_references`.
EntityDefinition ToDefinition(const EntityDefinitionRequest& request,
                              bool with_references) {
  // Checked before anything is built, so no partial definition is returned. For a batch of two
  // whose second request lacks filters, ToDefinitions throws after converting the first and
  // returns nothing.
  if (!request.keys.has_value()) {
    throw EchoingArgumentError("The entity definition '" +
                               request.name.value_or("") +
                               "' has no list of keys.");
  }
  if (!request.filters.has_value()) {
    throw EchoingArgumentError("The entity definition '" +
                               request.name.value_or("") +
                               "' has no list of filters.");
  }
  EntityDefinition definition;
  definition.id = request.id;
  definition.name = request.name;
  definition.slug = request.slug;
  definition.is_active = request.is_active;
  // A fresh schema carrying only the requested id; its other fields keep their defaults.
  auto schema = std::make_shared<Schema>();
  schema->id = request.schema_id;
  definition.set_schema(std::move(schema));
  for (const KeyDto& key : *request.keys) {
    definition.keys.push_back(
        EntityKey{key.name, key.property_paths, key.unique});
  }
  for (const FilterDto& filter : *request.filters) {
    definition.filters.push_back(
        EntityFilter{filter.name, filter.property_path});
  }
  // An absent list and an empty list both give no references. When with_references is false, a
  // list the request sends is dropped without notice.
  if (with_references && request.entity_references.has_value()) {
    for (const models::EntityReferenceDto& dto : *request.entity_references) {
      // Built in place, so every field but the id and path keeps the reference type's default.
      EntityReference& reference = definition.entity_references.emplace_back();
      reference.entity_definition_id = dto.entity_definition_id;
      reference.property_path = dto.property_path;
    }
  }
  return definition;
}

std::vector<EntityDefinition> ToDefinitions(
    std::span<const EntityDefinitionRequest> requests, bool with_references) {
  std::vector<EntityDefinition> definitions;
  definitions.reserve(requests.size());
  for (const EntityDefinitionRequest& request : requests) {
    definitions.push_back(ToDefinition(request, with_references));
  }
  return definitions;
}

EntityDefinitionResponse ToResponse(const EntityDefinition& definition,
                                    bool with_update_time) {
  EntityDefinitionResponse response;
  response.id = definition.id;
  response.name = definition.name;
  response.slug = definition.slug;
  // A definition without a schema leaves schema_id at its all-zero default.
  const std::shared_ptr<const Schema> schema = definition.schema();
  if (schema != nullptr) response.schema_id = schema->id;
  response.is_active = definition.is_active;
  // Emplacing first means a response always carries keys and filters lists, empty when the
  // definition has none, while entity_references is never set.
  response.keys.emplace();
  for (const EntityKey& key : definition.keys) {
    response.keys->push_back(KeyDto{key.name, key.property_paths, key.unique});
  }
  response.filters.emplace();
  for (const EntityFilter& filter : definition.filters) {
    response.filters->push_back(FilterDto{filter.name, filter.property_path});
  }
  response.created_at = definition.created_at;
  // Without the flag, updated_at stays absent even when the definition has one.
  if (with_update_time) response.updated_at = definition.updated_at;
  return response;
}

std::vector<EntityDefinitionResponse> ToResponses(
    std::span<const EntityDefinition> definitions, bool with_update_time) {
  std::vector<EntityDefinitionResponse> responses;
  responses.reserve(definitions.size());
  for (const EntityDefinition& definition : definitions) {
    responses.push_back(ToResponse(definition, with_update_time));
  }
  return responses;
}

}  // namespace

namespace commands::create_entity_definitions {

std::vector<EntityDefinition>
CreateEntityDefinitionsCommand::ToEntityDestination() const {
  // Create keeps the references the request sends.
  return ToDefinitions(entity_definitions, true);
}

CreateEntityDefinitionsResponse
CreateEntityDefinitionsResponse::ToEntityDestination(
    std::span<const EntityDefinition> definitions) {
  return {ToResponses(definitions, false)};
}

}  // namespace commands::create_entity_definitions

namespace commands::update_entity_definitions {

std::vector<EntityDefinition>
UpdateEntityDefinitionsCommand::ToEntityDestination() const {
  // Update discards any references the request sends.
  return ToDefinitions(entity_definitions, false);
}

UpdateEntityDefinitionsResponse
UpdateEntityDefinitionsResponse::ToEntityDestination(
    std::span<const EntityDefinition> definitions) {
  return {ToResponses(definitions, true)};
}

}  // namespace commands::update_entity_definitions

namespace queries::get_entity_definitions {

GetEntityDefinitionsResponse GetEntityDefinitionsResponse::ToEntityDestination(
    std::span<const std::shared_ptr<const EntityDefinition>> definitions,
    std::optional<shared::models::Query> query,
    shared::models::MetaResponse meta) {
  GetEntityDefinitionsResponse response;
  // Set for every response built here.
  response.success = true;
  response.query = std::move(query);
  response.meta = std::move(meta);
  // The output keeps the input's order.
  response.entity_definitions.reserve(definitions.size());
  for (const auto& definition : definitions) {
    // Each pointer is dereferenced without a check, so the caller must pass only non-null
    // definitions.
    response.entity_definitions.push_back(ToResponse(*definition, true));
  }
  return response;
}

}  // namespace queries::get_entity_definitions
}  // namespace quorvex::application::entity_definition
