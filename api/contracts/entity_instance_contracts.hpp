/*
 * Request items carry an optional id and version and a raw JSON payload, and response items add
 * the shared response rows. The commands, answers and queries wrap lists of these items or the
 * shared query rows. The get response also sets how a new record starts, so a body without
 * "success" reads as successful. The macro list pairs each route's request with its answer, so the
 * bodies are declared here and instantiated in the matching source file.
 */
#pragma once

// Contracts of the entity-instance feature's request and response bodies.
// The slug of the commands and queries comes from the route: it is no JSON
// member, so a body that names it leaves it alone.

#include "api/contracts/frame.hpp"
#include "api/contracts/shared_contracts.hpp"
#include "application/entity_instances/create_entity_instances.hpp"
#include "application/entity_instances/entity_instance_models.hpp"
#include "application/entity_instances/export_master_datas.hpp"
#include "application/entity_instances/get_entity_instances.hpp"
#include "application/entity_instances/update_entity_instances.hpp"

namespace quorvex::api::contracts {

// id and version are optional UUIDs: absent, null or the empty text read as nothing, while any
// other malformed text or a number fails the read. payload is raw JSON, and a null payload reads
// as undefined.
template <>
struct Contract<application::entity_instance::models::RequestEntityDto> {
  using T = application::entity_instance::models::RequestEntityDto;
  static constexpr auto kMembers =
      Rows(Field("id", &T::id, kOptionalUuid),
           Field("version", &T::version, kOptionalUuid),
           Field("payload", &T::payload, kJsonValue));
};

template <>
struct Contract<application::entity_instance::models::ResponseEntityDto> {
  using T = application::entity_instance::models::ResponseEntityDto;
  // The entity's own id, payload and version are written before the shared response rows. A
  // default item writes nil UUIDs and an empty payload object.
  static constexpr auto kMembers =
      WithBase(kResponseBaseRows, Field("id", &T::id, kUuid),
               Field("payload", &T::payload, kJsonValue),
               Field("version", &T::version, kUuid));
};

// entities is an optional list of optional items. An absent list reads as present and empty, a
// null list reads as nothing, and a null item reads as an empty slot.
template <>
struct Contract<application::entity_instance::commands::
                    create_entity_instances::CreateEntityInstancesCommand> {
  using T = application::entity_instance::commands::create_entity_instances::
      CreateEntityInstancesCommand;
  static constexpr auto kMembers = Rows(Field(
      "entities", &T::entities,
      ListOf(kObject<application::entity_instance::models::RequestEntityDto>)));
};

// Same shape as the create command.
template <>
struct Contract<application::entity_instance::commands::
                    update_entity_instances::UpdateEntityInstancesCommand> {
  using T = application::entity_instance::commands::update_entity_instances::
      UpdateEntityInstancesCommand;
  static constexpr auto kMembers = Rows(Field(
      "entities", &T::entities,
      ListOf(kObject<application::entity_instance::models::RequestEntityDto>)));
};

template <>
struct Contract<application::entity_instance::commands::
                    create_entity_instances::CreateEntityInstancesResponse> {
  using T = application::entity_instance::commands::create_entity_instances::
      CreateEntityInstancesResponse;
  static constexpr auto kMembers = Rows(Field(
      "entities", &T::entities,
      ListOf(
          kObject<application::entity_instance::models::ResponseEntityDto>)));
};

template <>
struct Contract<application::entity_instance::commands::
                    update_entity_instances::UpdateEntityInstancesResponse> {
  using T = application::entity_instance::commands::update_entity_instances::
      UpdateEntityInstancesResponse;
  static constexpr auto kMembers = Rows(Field(
      "entities", &T::entities,
      ListOf(
          kObject<application::entity_instance::models::ResponseEntityDto>)));
};

// Both queries read only the shared query rows, so an empty body is accepted.
template <>
struct Contract<application::entity_instance::queries::get_entity_instances::
                    GetEntityInstancesQuery> {
  static constexpr auto kMembers = kGetRequestBaseRows;
};

template <>
struct Contract<application::entity_instance::queries::export_master_datas::
                    ExportMasterDatasQuery> {
  static constexpr auto kMembers = kGetRequestBaseRows;
};

template <>
struct Contract<application::entity_instance::queries::get_entity_instances::
                    GetEntityInstancesResponse> {
  using T = application::entity_instance::queries::get_entity_instances::
      GetEntityInstancesResponse;
  // entities is written before success, query and meta, and an unset query or meta goes out as
  // null.
  static constexpr auto kMembers = WithBase(
      kGetResponseBaseRows,
      Field("entities", &T::entities,
            ListOf(kObject<
                   application::entity_instance::models::ResponseEntityDto>)));
  // A response is created successful; a body's "success" is set over it.
  static constexpr auto kCreation = CreateEmptyExcept(
      StartsAs(&shared::models::GetResponseBase::success, true));
};

template <>
struct Contract<application::entity_instance::queries::export_master_datas::
                    ExportMasterDatasResponse> {
  using T = application::entity_instance::queries::export_master_datas::
      ExportMasterDatasResponse;
  // The export answer is a single text member written as one JSON string.
  static constexpr auto kMembers = Rows(Field("data", &T::data, kText));
};

// The bodies of the entity-instance routes, each request with its answer,
// read and written by the one instantiation in entity_instance_contracts.cpp.
#define VELMORA_ENTITY_INSTANCE_BODIES(BODIES)                             \
  BODIES(application::entity_instance::commands::create_entity_instances:: \
             CreateEntityInstancesCommand,                                 \
         application::entity_instance::commands::create_entity_instances:: \
             CreateEntityInstancesResponse)                                \
  BODIES(application::entity_instance::commands::update_entity_instances:: \
             UpdateEntityInstancesCommand,                                 \
         application::entity_instance::commands::update_entity_instances:: \
             UpdateEntityInstancesResponse)                                \
  BODIES(application::entity_instance::queries::get_entity_instances::     \
             GetEntityInstancesQuery,                                      \
         application::entity_instance::queries::get_entity_instances::     \
             GetEntityInstancesResponse)                                   \
  BODIES(application::entity_instance::queries::export_master_datas::      \
             ExportMasterDatasQuery,                                       \
         application::entity_instance::queries::export_master_datas::      \
             ExportMasterDatasResponse)
// Expands the same list the source file does, here through VELMORA_EXTERN_BODIES, so both sides
// name the same pairs.
VELMORA_ENTITY_INSTANCE_BODIES(VELMORA_EXTERN_BODIES)

}  // namespace quorvex::api::contracts
