#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/entity_instances/entity_instance_models.hpp"
#include "domain/entity_instance.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"

namespace quorvex::application::entity_instance::queries {

// What the instance queries share: the request's filter tree, ordering and
// paging, and the slug of the route (set after binding, never read from a
// body; it takes part in equality).
struct GetEntityInstancesQueryBase : shared::models::GetRequestBase {
  std::string slug{};

  friend bool operator==(const GetEntityInstancesQueryBase&,
                         const GetEntityInstancesQueryBase&) = default;
};

}  // namespace quorvex::application::entity_instance::queries

namespace quorvex::application::entity_instance::queries::get_entity_instances {

struct GetEntityInstancesQuery : GetEntityInstancesQueryBase {
  friend bool operator==(const GetEntityInstancesQuery&,
                         const GetEntityInstancesQuery&) = default;
};

struct GetEntityInstancesResponse : shared::models::GetResponseBase {
  std::vector<models::ResponseEntityDto> entities{};

  // `success` true, the given filter tree and meta, and one entry per
  // instance, in order: id, version, payload, creation time, and the update
  // time or, when there is none, the first instant of year 1.
  // The payloads are moved out of `instances`.
  static GetEntityInstancesResponse ToEntityDestination(
      std::vector<domains::entities::EntityInstance> instances,
      std::optional<shared::models::Query> query,
      shared::models::MetaResponse meta);

  friend bool operator==(const GetEntityInstancesResponse&,
                         const GetEntityInstancesResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_instance::queries::get_entity_instances
