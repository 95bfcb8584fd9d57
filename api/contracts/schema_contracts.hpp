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
  static constexpr auto kMembers =
      Rows(Field("id", &T::id, kUuid),
           Field("definition", &T::definition, kJsonValue),
           Field("isActive", &T::is_active, kBoolean));
};

template <>
struct Contract<application::schema::models::SchemaResponseDto> {
  using T = application::schema::models::SchemaResponseDto;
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
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaRequestDto>)));
};

template <>
struct Contract<
    application::schema::commands::create_schemas::CreateSchemasResponse> {
  using T =
      application::schema::commands::create_schemas::CreateSchemasResponse;
  static constexpr auto kMembers = Rows(
      Field("schemas", &T::schemas,
            ListOf(kObject<application::schema::models::SchemaResponseDto>)));
};

template <>
struct Contract<
    application::schema::commands::update_schemas::UpdateSchemasCommand> {
  using T = application::schema::commands::update_schemas::UpdateSchemasCommand;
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
  static constexpr auto kMembers = kGetRequestBaseRows;
};

template <>
struct Contract<application::schema::queries::get_schemas::GetSchemasResponse> {
  using T = application::schema::queries::get_schemas::GetSchemasResponse;
  static constexpr auto kMembers = WithBase(
      kGetResponseBaseRows,
      Field("schemas", &T::schemas,
            ListOf(kObject<
                   application::schema::queries::get_schemas::GetResponse>)));
};

// Instantiated once, in schema_contracts.cpp, for the bodies the HTTP layer
// reads and writes.
extern template std::optional<
    application::schema::commands::create_schemas::CreateSchemasCommand>
ReadBody<application::schema::commands::create_schemas::CreateSchemasCommand>(
    std::string_view body);
extern template std::optional<
    application::schema::commands::update_schemas::UpdateSchemasCommand>
ReadBody<application::schema::commands::update_schemas::UpdateSchemasCommand>(
    std::string_view body);
extern template std::optional<
    application::schema::queries::get_schemas::GetSchemasQuery>
ReadBody<application::schema::queries::get_schemas::GetSchemasQuery>(
    std::string_view body);
extern template void
WriteTo<application::schema::commands::create_schemas::CreateSchemasResponse>(
    std::string& out,
    const application::schema::commands::create_schemas::CreateSchemasResponse&
        value);
extern template void
WriteTo<application::schema::commands::update_schemas::UpdateSchemasResponse>(
    std::string& out,
    const application::schema::commands::update_schemas::UpdateSchemasResponse&
        value);
extern template void
WriteTo<application::schema::queries::get_schemas::GetSchemasResponse>(
    std::string& out,
    const application::schema::queries::get_schemas::GetSchemasResponse& value);

}  // namespace quorvex::api::contracts
