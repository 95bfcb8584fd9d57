#pragma once

#include <optional>
#include <span>
#include <vector>

#include "application/schemas/schema_models.hpp"
#include "domain/schema.hpp"
#include "shared/models/get_request_base.hpp"
#include "shared/models/meta.hpp"
#include "shared/models/query.hpp"

namespace quorvex::application::schema::queries::get_schemas {

// A schema query: the filter tree, ordering and paging of the request.
struct GetSchemasQuery : shared::models::GetRequestBase {
  friend bool operator==(const GetSchemasQuery&,
                         const GetSchemasQuery&) = default;
};

// One schema of a query answer.
struct GetResponse : models::SchemaResponseDto {
  friend bool operator==(const GetResponse&, const GetResponse&) = default;
};

struct GetSchemasResponse : shared::models::GetResponseBase {
  std::vector<GetResponse> schemas{};

  // `success` true, the given filter tree and meta, and one GetResponse per
  // schema (id, document, active flag, both times), in order.
  static GetSchemasResponse ToEntityDestination(
      std::span<const domains::entities::Schema> schemas,
      std::optional<shared::models::Query> query,
      shared::models::MetaResponse meta);

  friend bool operator==(const GetSchemasResponse&,
                         const GetSchemasResponse&) = default;
};

}  // namespace quorvex::application::schema::queries::get_schemas
