/*
 * Each Contract specialization below lists a record's JSON members as name, member pointer and
 * kind. The definition's shared rows are built once and reused by the request and, with two
 * timestamps, by the response. Commands, answers and the query wrap lists of those records or the
 * shared query rows. The macro list pairs each route's request with its answer, so the bodies are
 * declared here and instantiated in the matching source file.
 */
#pragma once

// Contracts of the entity-definition feature's request and response bodies
// and of the key, filter and reference records of the domain.

#include "api/contracts/frame.hpp"
#include "api/contracts/shared_contracts.hpp"
#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/entity_definition_models.hpp"
#include "application/entity_definitions/get_entity_definitions.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "domain/entity_key.hpp"
#include "domain/schema_records.hpp"

namespace quorvex::api::contracts {

// Reads and writes name, propertyPaths and unique. A null inside propertyPaths reads as the empty
// text. A quoted boolean for unique, or a single text where propertyPaths needs a list, fails the
// read.
template <>
struct Contract<application::entity_definition::models::KeyDto> {
  using T = application::entity_definition::models::KeyDto;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPaths", &T::property_paths, kTexts),
           Field("unique", &T::unique, kBoolean));
};

// Both texts read as nothing when absent or null. An unset text is written as null rather than
// left out.
template <>
struct Contract<application::entity_definition::models::FilterDto> {
  using T = application::entity_definition::models::FilterDto;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPath", &T::property_path, kText));
};

// Names another entity definition by id, plus the property path that holds the reference; a null
// path reads as nothing.
template <>
struct Contract<application::entity_definition::models::EntityReferenceDto> {
  using T = application::entity_definition::models::EntityReferenceDto;
  static constexpr auto kMembers =
      Rows(Field("entityDefinitionId", &T::entity_definition_id, kUuid),
           Field("propertyPath", &T::property_path, kText));
};

// The members of EntityDefinitionDto, the base of the request and the
// response record.
inline constexpr auto kEntityDefinitionDtoRows = [] {
  namespace m = application::entity_definition::models;
  using T = m::EntityDefinitionDto;
  // keys, filters and entityReferences read as nothing when absent or null and are written as null
  // when unset, while an empty list stays []. schemaId rejects null and id rejects the empty text.
  return Rows(Field("id", &T::id, kUuid), Field("name", &T::name, kText),
              Field("slug", &T::slug, kText),
              Field("schemaId", &T::schema_id, kUuid),
              Field("isActive", &T::is_active, kBoolean),
              Field("keys", &T::keys, ListOf(kObject<m::KeyDto>)),
              Field("filters", &T::filters, ListOf(kObject<m::FilterDto>)),
              Field("entityReferences", &T::entity_references,
                    ListOf(kObject<m::EntityReferenceDto>)));
}();

// The request has no members beyond the shared definition rows, so it reads and writes exactly
// those.
template <>
struct Contract<
    application::entity_definition::models::EntityDefinitionRequest> {
  static constexpr auto kMembers = kEntityDefinitionDtoRows;
};

template <>
struct Contract<
    application::entity_definition::models::EntityDefinitionResponse> {
  using T = application::entity_definition::models::EntityDefinitionResponse;
  // The golden test shows the two timestamps written ahead of the shared definition rows;
  // updatedAt is optional and goes out as null when unset.
  static constexpr auto kMembers = WithBase(
      kEntityDefinitionDtoRows, Field("createdAt", &T::created_at, kTimestamp),
      Field("updatedAt", &T::updated_at, kOptionalTimestamp));
};

// The command carries only the list of definition requests; an absent list reads as an empty
// vector.
template <>
struct Contract<application::entity_definition::commands::
                    create_entity_definitions::CreateEntityDefinitionsCommand> {
  using T = application::entity_definition::commands::
      create_entity_definitions::CreateEntityDefinitionsCommand;
  static constexpr auto kMembers =
      Rows(Field("entityDefinitions", &T::entity_definitions,
                 ListOf(kObject<application::entity_definition::models::
                                    EntityDefinitionRequest>)));
};

// Same shape as the create command.
template <>
struct Contract<application::entity_definition::commands::
                    update_entity_definitions::UpdateEntityDefinitionsCommand> {
  using T = application::entity_definition::commands::
      update_entity_definitions::UpdateEntityDefinitionsCommand;
  static constexpr auto kMembers =
      Rows(Field("entityDefinitions", &T::entity_definitions,
                 ListOf(kObject<application::entity_definition::models::
                                    EntityDefinitionRequest>)));
};

// Create and update answers each wrap the written definitions in entityDefinitions.
template <>
struct Contract<
    application::entity_definition::commands::create_entity_definitions::
        CreateEntityDefinitionsResponse> {
  using T = application::entity_definition::commands::
      create_entity_definitions::CreateEntityDefinitionsResponse;
  static constexpr auto kMembers =
      Rows(Field("entityDefinitions", &T::entity_definitions,
                 ListOf(kObject<application::entity_definition::models::
                                    EntityDefinitionResponse>)));
};

template <>
struct Contract<
    application::entity_definition::commands::update_entity_definitions::
        UpdateEntityDefinitionsResponse> {
  using T = application::entity_definition::commands::
      update_entity_definitions::UpdateEntityDefinitionsResponse;
  static constexpr auto kMembers =
      Rows(Field("entityDefinitions", &T::entity_definitions,
                 ListOf(kObject<application::entity_definition::models::
                                    EntityDefinitionResponse>)));
};

// Reads only the shared query rows, the same ones the entity-instance queries use.
template <>
struct Contract<application::entity_definition::queries::
                    get_entity_definitions::GetEntityDefinitionsQuery> {
  static constexpr auto kMembers = kGetRequestBaseRows;
};

template <>
struct Contract<application::entity_definition::queries::
                    get_entity_definitions::GetEntityDefinitionsResponse> {
  using T = application::entity_definition::queries::get_entity_definitions::
      GetEntityDefinitionsResponse;
  // The definitions list is written ahead of the shared success, query and meta rows.
  static constexpr auto kMembers =
      WithBase(kGetResponseBaseRows,
               Field("entityDefinitions", &T::entity_definitions,
                     ListOf(kObject<application::entity_definition::models::
                                        EntityDefinitionResponse>)));
};

// The stored key, filter and reference records reuse the DTO member names, so stored and request
// JSON share one spelling.
template <>
struct Contract<domains::entities::EntityKey> {
  using T = domains::entities::EntityKey;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPaths", &T::property_paths, kTexts),
           Field("unique", &T::unique, kBoolean));
};

template <>
struct Contract<domains::entities::EntityFilter> {
  using T = domains::entities::EntityFilter;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPath", &T::property_path, kText));
};

// Member names are matched regardless of case on read, so "NAME", "propertypaths" and "Unique"
// fill the same members.
template <>
struct Contract<domains::entities::SchemaKey> {
  using T = domains::entities::SchemaKey;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPaths", &T::property_paths, kTexts),
           Field("unique", &T::unique, kBoolean));
};

template <>
struct Contract<domains::entities::SchemaFilter> {
  using T = domains::entities::SchemaFilter;
  static constexpr auto kMembers =
      Rows(Field("name", &T::name, kText),
           Field("propertyPath", &T::property_path, kText));
};

// Created with `property_path` the empty text, which is the record's own
// default.
template <>
struct Contract<domains::entities::SchemaReference> {
  using T = domains::entities::SchemaReference;
  static constexpr auto kMembers =
      Rows(Field("id", &T::id, kUuid),
           Field("propertyPath", &T::property_path, kText));
};

// The bodies of the entity-definition routes, each request with its answer,
// read and written by the one instantiation in entity_definition_contracts.cpp.
#define VELMORA_ENTITY_DEFINITION_BODIES(BODIES)                               \
  BODIES(application::entity_definition::commands::create_entity_definitions:: \
             CreateEntityDefinitionsCommand,                                   \
         application::entity_definition::commands::create_entity_definitions:: \
             CreateEntityDefinitionsResponse)                                  \
  BODIES(application::entity_definition::commands::update_entity_definitions:: \
             UpdateEntityDefinitionsCommand,                                   \
         application::entity_definition::commands::update_entity_definitions:: \
             UpdateEntityDefinitionsResponse)                                  \
  BODIES(application::entity_definition::queries::get_entity_definitions::     \
             GetEntityDefinitionsQuery,                                        \
         application::entity_definition::queries::get_entity_definitions::     \
             GetEntityDefinitionsResponse)
// Expands the same list the source file does, here through VELMORA_EXTERN_BODIES, so both sides
// name the same pairs.
VELMORA_ENTITY_DEFINITION_BODIES(VELMORA_EXTERN_BODIES)

}  // namespace quorvex::api::contracts
