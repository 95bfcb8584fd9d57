#pragma once

#include <span>
#include <vector>

#include "application/schemas/schema_models.hpp"
#include "domain/schema.hpp"

namespace quorvex::application::schema::commands::create_schemas {

struct CreateSchemasCommand {
  std::vector<models::SchemaRequestDto> schemas{};

  // One new domain schema per request schema, in order: id, document and
  // active flag; definition id, version and times stay unset.
  std::vector<domains::entities::Schema> ToEntityDestination() const;

  friend bool operator==(const CreateSchemasCommand&,
                         const CreateSchemasCommand&) = default;
};

struct CreateSchemasResponse {
  std::vector<models::SchemaResponseDto> schemas{};

  // Id, document, active flag and creation time of each schema, in order;
  // `updated_at` stays absent.
  static CreateSchemasResponse ToEntityDestination(
      std::span<const domains::entities::Schema> schemas);

  friend bool operator==(const CreateSchemasResponse&,
                         const CreateSchemasResponse&) = default;
};

}  // namespace quorvex::application::schema::commands::create_schemas
