#include "api/contracts/entity_instance_contracts.hpp"

namespace quorvex::api::contracts {

template std::optional<
    application::entity_instance::commands::create_entity_instances::
        CreateEntityInstancesCommand>
ReadBody<application::entity_instance::commands::create_entity_instances::
             CreateEntityInstancesCommand>(std::string_view body);
template std::optional<
    application::entity_instance::commands::update_entity_instances::
        UpdateEntityInstancesCommand>
ReadBody<application::entity_instance::commands::update_entity_instances::
             UpdateEntityInstancesCommand>(std::string_view body);
template std::optional<application::entity_instance::queries::
                           get_entity_instances::GetEntityInstancesQuery>
ReadBody<application::entity_instance::queries::get_entity_instances::
             GetEntityInstancesQuery>(std::string_view body);
template std::optional<application::entity_instance::queries::
                           export_master_datas::ExportMasterDatasQuery>
ReadBody<application::entity_instance::queries::export_master_datas::
             ExportMasterDatasQuery>(std::string_view body);
template void
WriteTo<application::entity_instance::commands::create_entity_instances::
            CreateEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::commands::create_entity_instances::
        CreateEntityInstancesResponse& value);
template void
WriteTo<application::entity_instance::commands::update_entity_instances::
            UpdateEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::commands::update_entity_instances::
        UpdateEntityInstancesResponse& value);
template void WriteTo<application::entity_instance::queries::
                          get_entity_instances::GetEntityInstancesResponse>(
    std::string& out,
    const application::entity_instance::queries::get_entity_instances::
        GetEntityInstancesResponse& value);
template void WriteTo<application::entity_instance::queries::
                          export_master_datas::ExportMasterDatasResponse>(
    std::string& out,
    const application::entity_instance::queries::export_master_datas::
        ExportMasterDatasResponse& value);

}  // namespace quorvex::api::contracts
