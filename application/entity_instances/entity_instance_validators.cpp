#include "application/entity_instances/entity_instance_validators.hpp"

#include "application/entity_instances/validation_rules.hpp"

namespace quorvex::application::entity_instance::commands {

using create_entity_instances::CreateEntityInstancesCommand;
using update_entity_instances::UpdateEntityInstancesCommand;

CreateEntityInstancesCommandValidator::CreateEntityInstancesCommandValidator() {
  master_data::ValidateEntities(
      RuleFor("Entities", &CreateEntityInstancesCommand::entities));
  RuleForEach("Entities", &CreateEntityInstancesCommand::entities)
      .ChildRules([](auto& entity) {
        master_data::ValidatePayload(
            entity.RuleFor("Payload", &models::RequestEntityDto::payload));
      });
}

UpdateEntityInstancesCommandValidator::UpdateEntityInstancesCommandValidator() {
  RuleForEach("Entities", &UpdateEntityInstancesCommand::entities)
      .ChildRules([](auto& entity) {
        entity.RuleFor("Id", &models::RequestEntityDto::id)
            .Must([](const std::optional<Uuid>& id) {
              return id.has_value() && !id->is_nil();
            })
            .WithMessage("Id cannot be absent or all zeros in an update.");
      });
}

}  // namespace quorvex::application::entity_instance::commands
