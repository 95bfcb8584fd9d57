/*
 * Maps schemas between the request DTOs, domain schemas and response DTOs of the create, update
 * and get operations. One helper turns requests into domain schemas, and a pair of templates turns
 * domain schemas into any response type with the same fields. A flag decides whether `updated_at`
 * is copied: create responses leave it out, while update and get responses include it.
 */
#include <span>
#include <vector>

#include "application/schemas/create_schemas.hpp"
#include "application/schemas/get_schemas.hpp"
#include "application/schemas/update_schemas.hpp"

namespace quorvex::application::schema {
namespace {

using domains::entities::Schema;
using models::SchemaRequestDto;
using models::SchemaResponseDto;

// Reserving first avoids reallocation. Each emplaced schema starts default-built, and only id,
// document and active flag are copied, so the other fields keep their defaults for the service to
// fill.
std::vector<Schema> ToSchemas(std::span<const SchemaRequestDto> requests) {
  std::vector<Schema> schemas;
  schemas.reserve(requests.size());
  for (const SchemaRequestDto& request : requests) {
    Schema& schema = schemas.emplace_back();
    schema.id = request.id;
    schema.definition = request.definition;
    schema.is_active = request.is_active;
  }
  return schemas;
}

// Serves both SchemaResponseDto and GetResponse, which derives from it. With the flag false,
// `updated_at` keeps its empty default.
template <typename Dto>
Dto ToResponse(const Schema& schema, bool with_update_time) {
  Dto dto;
  dto.id = schema.id;
  dto.definition = schema.definition;
  dto.is_active = schema.is_active;
  dto.created_at = schema.created_at;
  if (with_update_time) dto.updated_at = schema.updated_at;
  return dto;
}

// Keeps the order of the input, so response i describes schema i.
template <typename Dto>
std::vector<Dto> ToResponses(std::span<const Schema> schemas,
                             bool with_update_time) {
  std::vector<Dto> dtos;
  dtos.reserve(schemas.size());
  for (const Schema& schema : schemas) {
    dtos.push_back(ToResponse<Dto>(schema, with_update_time));
  }
  return dtos;
}

}  // namespace

namespace commands::create_schemas {

std::vector<Schema> CreateSchemasCommand::ToEntityDestination() const {
  return ToSchemas(schemas);
}

CreateSchemasResponse CreateSchemasResponse::ToEntityDestination(
    std::span<const Schema> schemas) {
  // False: a create response never carries `updated_at`, even if the schema has one.
  return {ToResponses<SchemaResponseDto>(schemas, false)};
}

}  // namespace commands::create_schemas

namespace commands::update_schemas {

std::vector<Schema> UpdateSchemasCommand::ToEntityDestination() const {
  return ToSchemas(schemas);
}

UpdateSchemasResponse UpdateSchemasResponse::ToEntityDestination(
    std::span<const Schema> schemas) {
  // True: the update time set by the service is passed on.
  return {ToResponses<SchemaResponseDto>(schemas, true)};
}

}  // namespace commands::update_schemas

namespace queries::get_schemas {

GetSchemasResponse GetSchemasResponse::ToEntityDestination(
    std::span<const Schema> schemas, std::optional<shared::models::Query> query,
    shared::models::MetaResponse meta) {
  GetSchemasResponse response;
  // Always true here, because failures leave the handler as exceptions before this mapping runs.
  response.success = true;
  response.query = std::move(query);
  response.meta = std::move(meta);
  response.schemas = ToResponses<GetResponse>(schemas, true);
  return response;
}

}  // namespace queries::get_schemas
}  // namespace quorvex::application::schema
