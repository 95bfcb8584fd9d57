#pragma once

#include "application/entity_instances/create_entity_instances.hpp"
#include "application/entity_instances/update_entity_instances.hpp"
#include "shared/infrastructure/validation/validator.hpp"

namespace quorvex::application::entity_instance::commands {

// "Entities": "Entities cannot be null." and "Entities cannot be empty.";
// "Entities[i].Payload": "Payload cannot be null or undefined." for every
// present element whose payload is undefined or null (absent elements are
// skipped).
class CreateEntityInstancesCommandValidator
    : public shared::infrastructure::validators::Validator<
          create_entity_instances::CreateEntityInstancesCommand> {
 public:
  CreateEntityInstancesCommandValidator();
};

// Has no rules: every update command passes.
class UpdateEntityInstancesCommandValidator
    : public shared::infrastructure::validators::Validator<
          update_entity_instances::UpdateEntityInstancesCommand> {
 public:
  UpdateEntityInstancesCommandValidator() = default;
};

}  // namespace quorvex::application::entity_instance::commands
