#include "api/contracts/schema_contracts.hpp"

namespace quorvex::api::contracts {

template std::optional<
    application::schema::commands::create_schemas::CreateSchemasCommand>
ReadBody<application::schema::commands::create_schemas::CreateSchemasCommand>(
    std::string_view body);
template std::optional<
    application::schema::commands::update_schemas::UpdateSchemasCommand>
ReadBody<application::schema::commands::update_schemas::UpdateSchemasCommand>(
    std::string_view body);
template std::optional<
    application::schema::queries::get_schemas::GetSchemasQuery>
ReadBody<application::schema::queries::get_schemas::GetSchemasQuery>(
    std::string_view body);
template void
WriteTo<application::schema::commands::create_schemas::CreateSchemasResponse>(
    std::string& out,
    const application::schema::commands::create_schemas::CreateSchemasResponse&
        value);
template void
WriteTo<application::schema::commands::update_schemas::UpdateSchemasResponse>(
    std::string& out,
    const application::schema::commands::update_schemas::UpdateSchemasResponse&
        value);
template void
WriteTo<application::schema::queries::get_schemas::GetSchemasResponse>(
    std::string& out,
    const application::schema::queries::get_schemas::GetSchemasResponse& value);

}  // namespace quorvex::api::contracts
