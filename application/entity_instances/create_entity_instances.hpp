#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/entity_instances/entity_instance_models.hpp"
#include "domain/entity_instance.hpp"

namespace quorvex::application::entity_instance::commands::
    create_entity_instances {

// Instances to store as new versions under the definition of `slug`.
// `entities` starts as an empty list; a request that gives it as JSON null
// leaves it absent, and a null element of the list is an absent element.
// `slug` comes from the route, never from a body.
struct CreateEntityInstancesCommand {
  std::string slug{};
  std::optional<std::vector<std::optional<models::RequestEntityDto>>> entities =
      std::vector<std::optional<models::RequestEntityDto>>{};

  // One new instance per element, in order: id and version (all zeros when
  // not given), payload, and a definition carrying only `slug` (one object
  // shared by the instances of the command).
  // Throws std::invalid_argument when `entities` is absent or holds an
  // absent element.
  std::vector<domains::entities::EntityInstance> ToEntityDestination() const;

  friend bool operator==(const CreateEntityInstancesCommand&,
                         const CreateEntityInstancesCommand&) = default;
};

struct CreateEntityInstancesResponse {
  std::vector<models::ResponseEntityDto> entities{};

  // Id, version, payload and creation time of each instance, in order;
  // `updated_at` stays absent.
  static CreateEntityInstancesResponse ToEntityDestination(
      std::span<const domains::entities::EntityInstance> instances);

  friend bool operator==(const CreateEntityInstancesResponse&,
                         const CreateEntityInstancesResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_instance::commands::create_entity_instances
