#pragma once

#include <span>
#include <vector>

#include "application/entity_definitions/entity_definition_models.hpp"
#include "domain/entity_definition.hpp"

namespace quorvex::application::entity_definition::commands::
    update_entity_definitions {

struct UpdateEntityDefinitionsCommand {
  std::vector<models::EntityDefinitionRequest> entity_definitions{};

  // One new domain definition per request definition, in order, with a
  // schema holding only `schema_id` and never any reference: an update
  // leaves references as stored. Throws std::invalid_argument when `keys` or
  // `filters` is absent.
  std::vector<domains::entities::EntityDefinition> ToEntityDestination() const;

  friend bool operator==(const UpdateEntityDefinitionsCommand&,
                         const UpdateEntityDefinitionsCommand&) = default;
};

struct UpdateEntityDefinitionsResponse {
  std::vector<models::EntityDefinitionResponse> entity_definitions{};

  // One response per definition, in order, with both times and without
  // references.
  static UpdateEntityDefinitionsResponse ToEntityDestination(
      std::span<const domains::entities::EntityDefinition> definitions);

  friend bool operator==(const UpdateEntityDefinitionsResponse&,
                         const UpdateEntityDefinitionsResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_definition::commands::update_entity_definitions
