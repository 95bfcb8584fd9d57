/*
 * Builds the rules of the instance commands in the validators' constructors. Create checks that
 * the list is present and not empty, and that each present element's payload is defined and not
 * null. Update checks only each present element's id.
 */
#include "application/entity_instances/entity_instance_validators.hpp"

#include "application/entity_instances/validation_rules.hpp"

namespace quorvex::application::entity_instance::commands {

using create_entity_instances::CreateEntityInstancesCommand;
using update_entity_instances::UpdateEntityInstancesCommand;

CreateEntityInstancesCommandValidator::CreateEntityInstancesCommandValidator() {
  master_data::ValidateEntities(
      Check("Entities", &CreateEntityInstancesCommand::entities));
  CheckEach("Entities", &CreateEntityInstancesCommand::entities)
      .Nested([](auto& entity) {
        master_data::ValidatePayload(
            entity.Check("Payload", &models::RequestEntityDto::payload));
      });
}

UpdateEntityInstancesCommandValidator::UpdateEntityInstancesCommandValidator() {
  CheckEach("Entities", &UpdateEntityInstancesCommand::entities)
      .Nested([](auto& entity) {
        entity.Check("Id", &models::RequestEntityDto::id)
            .Satisfies([](const std::optional<Uuid>& id) {
              // An absent optional fails before is_nil is reached, so a missing id and the
              // all-zero id fail alike, with one message.
              return id.has_value() && !id->is_nil();
            })
            .Otherwise("Id cannot be absent or all zeros in an update.");
      });
}

}  // namespace quorvex::application::entity_instance::commands
