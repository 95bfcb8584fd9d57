#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/entity_instances/entity_instance_models.hpp"
#include "domain/entity_instance.hpp"

namespace quorvex::application::entity_instance::commands::
    update_entity_instances {

// Instances to rewrite in place (every one names its version) or to store
// as new versions (when any lacks one), under the definition of `slug`.
// Members as in the create command.
struct UpdateEntityInstancesCommand {
  std::string slug{};
  std::optional<std::vector<std::optional<models::RequestEntityDto>>> entities =
      std::vector<std::optional<models::RequestEntityDto>>{};

  // As CreateEntityInstancesCommand::ToEntityDestination.
  std::vector<domains::entities::EntityInstance> ToEntityDestination() const;

  friend bool operator==(const UpdateEntityInstancesCommand&,
                         const UpdateEntityInstancesCommand&) = default;
};

struct UpdateEntityInstancesResponse {
  std::vector<models::ResponseEntityDto> entities{};

  // Id, version, payload, creation and update time (absent when none) of
  // each instance, in order.
  static UpdateEntityInstancesResponse ToEntityDestination(
      std::span<const domains::entities::EntityInstance> instances);

  friend bool operator==(const UpdateEntityInstancesResponse&,
                         const UpdateEntityInstancesResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_instance::commands::update_entity_instances
