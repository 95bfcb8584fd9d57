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
  static constexpr auto kMembers =
      WithBase(kResponseBaseRows, Field("id", &T::id, kUuid),
               Field("payload", &T::payload, kJsonValue),
               Field("version", &T::version, kUuid));
};

template <>
struct Contract<application::entity_instance::commands::
                    create_entity_instances::CreateEntityInstancesCommand> {
  using T = application::entity_instance::commands::create_entity_instances::
      CreateEntityInstancesCommand;
  static constexpr auto kMembers = Rows(Field(
      "entities", &T::entities,
      ListOf(kObject<application::entity_instance::models::RequestEntityDto>)));
};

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
  static constexpr auto kMembers = Rows(Field("data", &T::data, kText));
};

// Instantiated once, in entity_instance_contracts.cpp, for the bodies the HTTP
// layer reads and writes.
extern template std::optional<
    application::entity_instance::commands::create_entity_instances::
        CreateEntityInstancesCommand>
ReadBody<application::entity_instance::commands::create_entity_instances::
             CreateEntityInstancesCommand>(std::string_view body);
extern template std::optional<
    application::entity_instance::commands::update_entity_instances::
        UpdateEntityInstancesCommand>
ReadBody<application::entity_instance::commands::update_entity_instances::
             UpdateEntityInstancesCommand>(std::string_view body);
extern template std::optional<application::entity_instance::queries::
                                  get_entity_instances::GetEntityInstancesQuery>
ReadBody<application::entity_instance::queries::get_entity_instances::
             GetEntityInstancesQuery>(std::string_view body);
extern template std::optional<application::entity_instance::queries::
                                  export_master_datas::ExportMasterDatasQuery>
ReadBody<application::entity_instance::queries::export_master_datas::
             ExportMasterDatasQuery>(std::string_view body);
extern template void
WriteTo<application::entity_instance::commands::create_entity_instances::
            CreateEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::commands::create_entity_instances::
        CreateEntityInstancesResponse& value);
extern template void
WriteTo<application::entity_instance::commands::update_entity_instances::
            UpdateEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::commands::update_entity_instances::
        UpdateEntityInstancesResponse& value);
extern template void
WriteTo<application::entity_instance::queries::get_entity_instances::
            GetEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::queries::get_entity_instances::
        GetEntityInstancesResponse& value);
extern template void
WriteTo<application::entity_instance::queries::export_master_datas::
            ExportMasterDatasResponse>(
    std::string& out,
    const application::entity_instance::queries::export_master_datas::
        ExportMasterDatasResponse& value);

}  // namespace quorvex::api::contracts
