#include "api/contracts/entity_definition_contracts.hpp"

namespace quorvex::api::contracts {

template std::optional<
    application::entity_definition::commands::create_entity_definitions::
        CreateEntityDefinitionsCommand>
ReadBody<application::entity_definition::commands::create_entity_definitions::
             CreateEntityDefinitionsCommand>(std::string_view body);
template std::optional<
    application::entity_definition::commands::update_entity_definitions::
        UpdateEntityDefinitionsCommand>
ReadBody<application::entity_definition::commands::update_entity_definitions::
             UpdateEntityDefinitionsCommand>(std::string_view body);
template std::optional<application::entity_definition::queries::
                           get_entity_definitions::GetEntityDefinitionsQuery>
ReadBody<application::entity_definition::queries::get_entity_definitions::
             GetEntityDefinitionsQuery>(std::string_view body);
template void
WriteTo<application::entity_definition::commands::create_entity_definitions::
            CreateEntityDefinitionsResponse>(
    std::string& out,
    const application::entity_definition::commands::create_entity_definitions::
        CreateEntityDefinitionsResponse& value);
template void
WriteTo<application::entity_definition::commands::update_entity_definitions::
            UpdateEntityDefinitionsResponse>(
    std::string& out,
    const application::entity_definition::commands::update_entity_definitions::
        UpdateEntityDefinitionsResponse& value);
template void WriteTo<application::entity_definition::queries::
                          get_entity_definitions::GetEntityDefinitionsResponse>(
    std::string& out,
    const application::entity_definition::queries::get_entity_definitions::
        GetEntityDefinitionsResponse& value);

}  // namespace quorvex::api::contracts
