#pragma once

#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/get_entity_definitions.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "shared/infrastructure/validation/validator.hpp"

// The entity-definition routes have validators without rules: every request
// reaches its handler, and unknown query fields fail when the query is bound.

namespace quorvex::application::entity_definition::commands::
    create_entity_definitions {
class CreateEntityDefinitionsCommandValidator final
    : public shared::infrastructure::validators::Validator<
          CreateEntityDefinitionsCommand> {};
}  // namespace
   // quorvex::application::entity_definition::commands::create_entity_definitions

namespace quorvex::application::entity_definition::commands::
    update_entity_definitions {
class UpdateEntityDefinitionsCommandValidator final
    : public shared::infrastructure::validators::Validator<
          UpdateEntityDefinitionsCommand> {};
}  // namespace
   // quorvex::application::entity_definition::commands::update_entity_definitions

namespace quorvex::application::entity_definition::queries::
    get_entity_definitions {
class GetEntityDefinitionsQueryValidator final
    : public shared::infrastructure::validators::Validator<
          GetEntityDefinitionsQuery> {};
}  // namespace
   // quorvex::application::entity_definition::queries::get_entity_definitions
