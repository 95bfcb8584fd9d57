/*
 * Types for reading entity definitions. The query adds nothing to the shared GET request base. The
 * response pairs the base's success, filter and meta fields with one mapped record per stored
 * definition.
 */
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "application/entity_definitions/entity_definition_models.hpp"
#include "domain/entity_definition.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"

namespace quorvex::application::entity_definition::queries::
    get_entity_definitions {

struct GetEntityDefinitionsQuery : shared::models::GetRequestBase {
  // Being defaulted, it also compares the inherited request fields, so the base type must have its
  // own equality.
  friend bool operator==(const GetEntityDefinitionsQuery&,
                         const GetEntityDefinitionsQuery&) = default;
};

struct GetEntityDefinitionsResponse : shared::models::GetResponseBase {
  // ToEntityDestination fills this in the order of the given definitions.
  std::vector<models::EntityDefinitionResponse> entity_definitions{};

  // `success` true, the given filter tree and meta, and one response per
  // definition (both times, no references), in order.
  static GetEntityDefinitionsResponse ToEntityDestination(
      std::span<
          const std::shared_ptr<const domains::entities::EntityDefinition>>
          definitions,
      std::optional<shared::models::Query> query,
      shared::models::MetaResponse meta);

  friend bool operator==(const GetEntityDefinitionsResponse&,
                         const GetEntityDefinitionsResponse&) = default;
};

}  // namespace
   // quorvex::application::entity_definition::queries::get_entity_definitions
