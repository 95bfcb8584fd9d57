/*
 * Describes the schema routes' bodies for JSON, row by row: wire name, member and wire kind. Plain
 * Field rows set members on a record made first, so an absent member keeps the record's default.
 * The response and get-schemas contracts reuse the request rows through WithBase or whole, so a
 * row added to SchemaRequestDto reaches every body built on it. VELMORA_SCHEMA_BODIES pairs each
 * request with its answer; this header expands it into extern declarations and
 * schema_contracts.cpp expands it again into the definitions.
 */
#pragma once

// Contracts of the schema feature's request and response bodies.

#include "api/contracts/frame.hpp"
#include "api/contracts/shared_contracts.hpp"
#include "application/schemas/create_schemas.hpp"
#include "application/schemas/get_schemas.hpp"
#include "application/schemas/schema_models.hpp"
#include "application/schemas/update_schemas.hpp"

namespace quorvex::api::contracts {

template <>
struct Contract<application::schema::models::SchemaRequestDto> {
  using T = application::schema::models::SchemaRequestDto;
  // The definition is carried as a JSON value rather than a record with its own contract, so its
  // shape is not checked here.
  static constexpr auto kMembers =
      Rows(Field("id", &T::id, kUuid),
           Field("definition", &T::definition, kJsonValue),
           Field("isActive", &T::is_active, kBoolean));
};

template <>
struct Contract<application::schema::models::SchemaResponseDto> {
  using T = application::schema::models::SchemaResponseDto;
  // Adds the two times to the three request rows; only updatedAt is of an optional kind.
  static constexpr auto kMembers = WithBase(
      Contract<application::schema::models::SchemaRequestDto>::kMembers,
      Field("createdAt", &T::created_at, kTimestamp),
      Field("updatedAt", &T::updated_at, kOptionalTimestamp));
};

// The record has no constructor of its own; its rows are those of its base
// and are set after creation, which gives the same record as creation with
// the five values would.
template <>
struct Contract<application::schema::queries::get_schemas::GetResponse> {
  static constexpr auto kMembers =
      Contract<application::schema::models::SchemaResponseDto>::kMembers;
};

template <>
struct Contract<
    application::schema::commands::create_schemas::CreateSchemasCommand> {
  using T = application::schema::commands::create_schemas::CreateSchemasCommand;
  // Each element is read by the SchemaRequestDto contract above; the shared tests show a null
  // element failing a list of records.
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaRequestDto>)));
};

template <>
struct Contract<
    application::schema::commands::create_schemas::CreateSchemasResponse> {
  using T =
      application::schema::commands::create_schemas::CreateSchemasResponse;
  // The answer lists full response records, each with both times.
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaResponseDto>)));
};

template <>
struct Contract<
    application::schema::commands::update_schemas::UpdateSchemasCommand> {
  using T = application::schema::commands::update_schemas::UpdateSchemasCommand;
  // Same body shape as creation: a list of request records under "schemas".
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaRequestDto>)));
};

template <>
struct Contract<
    application::schema::commands::update_schemas::UpdateSchemasResponse> {
  using T =
      application::schema::commands::update_schemas::UpdateSchemasResponse;
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaResponseDto>)));
};

template <>
struct Contract<application::schema::queries::get_schemas::GetSchemasQuery> {
  // The query has no rows of its own, only query and meta from the base.
  static constexpr auto kMembers = kGetRequestBaseRows;
};

template <>
struct Contract<application::schema::queries::get_schemas::GetSchemasResponse> {
  using T = application::schema::queries::get_schemas::GetSchemasResponse;
  // Puts the schemas list next to the base's success, query and meta; each element uses the
  // GetResponse contract.
  static constexpr auto kMembers = WithBase(
      kGetResponseBaseRows,
      Field("schemas", &T::schemas,
            ListOf(kObject<
                   application::schema::queries::get_schemas::GetResponse>)));
};

// The bodies of the schema routes, each request with its answer,
// read and written by the one instantiation in schema_contracts.cpp.
#define VELMORA_SCHEMA_BODIES(BODIES)                                          \
  BODIES(application::schema::commands::create_schemas::CreateSchemasCommand,  \
         application::schema::commands::create_schemas::CreateSchemasResponse) \
  BODIES(application::schema::commands::update_schemas::UpdateSchemasCommand,  \
         application::schema::commands::update_schemas::UpdateSchemasResponse) \
  BODIES(application::schema::queries::get_schemas::GetSchemasQuery,           \
         application::schema::queries::get_schemas::GetSchemasResponse)
// Declaring each pair extern keeps every file that includes this header from compiling its own
// copy; a pair added to the list is declared here and defined in schema_contracts.cpp alike.
VELMORA_SCHEMA_BODIES(VELMORA_EXTERN_BODIES)

}  // namespace quorvex::api::contracts
