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

// "Entities[i].Id": "Id cannot be absent or all zeros in an update." for
// every present element without an id or with the all-zero id, since an
// update changes an entity that is already stored; such an element would
// otherwise be stored as a version of the all-zero entity beside unrelated
// ones.
class UpdateEntityInstancesCommandValidator
    : public shared::infrastructure::validators::Validator<
          update_entity_instances::UpdateEntityInstancesCommand> {
 public:
  UpdateEntityInstancesCommandValidator();
};

}  // namespace quorvex::application::entity_instance::commands
