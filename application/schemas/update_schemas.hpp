#pragma once

#include <span>
#include <vector>

#include "application/schemas/schema_models.hpp"
#include "domain/schema.hpp"

namespace quorvex::application::schema::commands::update_schemas {

struct UpdateSchemasCommand {
  std::vector<models::SchemaRequestDto> schemas{};

  // One new domain schema per request schema, in order: id, document and
  // active flag; definition id, version and times stay unset.
  std::vector<domains::entities::Schema> ToEntityDestination() const;

  friend bool operator==(const UpdateSchemasCommand&,
                         const UpdateSchemasCommand&) = default;
};

struct UpdateSchemasResponse {
  std::vector<models::SchemaResponseDto> schemas{};

  // Id, document, active flag and both times of each schema, in order. An
  // update does not read the creation time back, so it is the schema's
  // unset minimum.
  static UpdateSchemasResponse ToEntityDestination(
      std::span<const domains::entities::Schema> schemas);

  friend bool operator==(const UpdateSchemasResponse&,
                         const UpdateSchemasResponse&) = default;
};

}  // namespace quorvex::application::schema::commands::update_schemas
