#include "application/entity_instances/entity_instance_validators.hpp"

#include "application/entity_instances/validation_rules.hpp"

namespace quorvex::application::entity_instance::commands {

using create_entity_instances::CreateEntityInstancesCommand;

CreateEntityInstancesCommandValidator::CreateEntityInstancesCommandValidator() {
  master_data::ValidateEntities(
      Check("Entities", &CreateEntityInstancesCommand::entities));
  CheckEach("Entities", &CreateEntityInstancesCommand::entities)
      .Nested([](auto& entity) {
        master_data::ValidatePayload(
            entity.Check("Payload", &models::RequestEntityDto::payload));
      });
}

}  // namespace quorvex::application::entity_instance::commands
