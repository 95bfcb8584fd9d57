#pragma once

#include <span>
#include <vector>

#include "application/entity_definitions/entity_definition_models.hpp"
#include "domain/entity_definition.hpp"

namespace quorvex::application::entity_definition::commands::
    create_entity_definitions {

struct CreateEntityDefinitionsCommand {
  std::vector<models::EntityDefinitionRequest> entity_definitions{};

  // One new domain definition per request definition, in order, with a
  // schema holding only `schema_id` and references naming only their
  // definition's id (an absent reference list gives none). Throws
  // std::invalid_argument when `keys` or `filters` is absent.
  std::vector<domains::entities::EntityDefinition> ToEntityDestination() const;

  friend bool operator==(const CreateEntityDefinitionsCommand&,
                         const CreateEntityDefinitionsCommand&) = default;
};

struct CreateEntityDefinitionsResponse {
  std::vector<models::EntityDefinitionResponse> entity_definitions{};

  // One response per definition, in order, without update time and without
  // references.
  static CreateEntityDefinitionsResponse ToEntityDestination(
      std::span<const domains::entities::EntityDefinition> definitions);

  friend bool operator==(const CreateEntityDefinitionsResponse&,
                         const CreateEntityDefinitionsResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_definition::commands::create_entity_definitions
