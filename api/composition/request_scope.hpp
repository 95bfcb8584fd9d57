#pragma once

#include <optional>

#include "api/composition/service_provider.hpp"
#include "application/entity_definitions/entity_definition_handlers.hpp"
#include "application/entity_definitions/entity_definition_validators.hpp"
#include "application/entity_instances/entity_instance_handlers.hpp"
#include "application/entity_instances/entity_instance_validators.hpp"
#include "application/entity_instances/export_master_datas_handler.hpp"
#include "application/schemas/schema_handlers.hpp"
#include "application/schemas/schema_validators.hpp"
#include "application/services/entity_definition_service.hpp"
#include "application/services/entity_instance_service.hpp"
#include "application/services/schema_service.hpp"
#include "infrastructure/repositories/entity_definition_repository.hpp"
#include "infrastructure/repositories/entity_instance_repository.hpp"
#include "infrastructure/repositories/schema_repository.hpp"
#include "platform/logging/scope.hpp"

namespace quorvex::api::composition {

namespace schema = application::schema;
namespace entity_definition = application::entity_definition;
namespace entity_instance = application::entity_instance;

// What one request (or one cache load) needs: repositories, services,
// handlers and validators, each built on first use and living until the
// scope ends. Every object logs with the scope's logging scope. Used by one
// request at a time; it borrows the provider, which must outlive it.
// Members are declared so that what borrows goes before what it borrows.
class RequestScope {
 public:
  RequestScope(ServiceProvider& provider, logging::LogScope log_scope)
      : provider_(provider), log_scope_(std::move(log_scope)) {}
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  const logging::LogScope& log_scope() const { return log_scope_; }

  application::services::ISchemaService& schema_service();
  application::services::IEntityDefinitionService& entity_definition_service();
  application::services::IEntityInstanceService& entity_instance_service();

  schema::commands::create_schemas::CreateSchemasHandler&
  create_schemas_handler();
  schema::commands::update_schemas::UpdateSchemasCommandHandler&
  update_schemas_handler();
  schema::queries::get_schemas::GetSchemasHandler& get_schemas_handler();
  entity_definition::commands::create_entity_definitions::
      CreateEntityDefinitionsHandler&
      create_entity_definitions_handler();
  entity_definition::commands::update_entity_definitions::
      UpdateEntityDefinitionsHandler&
      update_entity_definitions_handler();
  entity_definition::queries::get_entity_definitions::
      GetEntityDefinitionsHandler&
      get_entity_definitions_handler();
  entity_instance::commands::create_entity_instances::
      CreateEntityInstancesCommandHandler&
      create_entity_instances_handler();
  entity_instance::commands::update_entity_instances::
      UpdateEntityInstancesCommandHandler&
      update_entity_instances_handler();
  entity_instance::queries::get_entity_instances::
      GetEntityInstancesQueryHandler&
      get_entity_instances_handler();
  entity_instance::queries::export_master_datas::ExportMasterDatasQueryHandler&
  export_master_datas_handler();

  schema::commands::create_schemas::CreateSchemasCommandValidator&
  create_schemas_validator();
  schema::commands::update_schemas::UpdateSchemasCommandValidator&
  update_schemas_validator();
  schema::queries::get_schemas::GetSchemasQueryValidator&
  get_schemas_validator();
  entity_definition::commands::create_entity_definitions::
      CreateEntityDefinitionsCommandValidator&
      create_entity_definitions_validator();
  entity_definition::commands::update_entity_definitions::
      UpdateEntityDefinitionsCommandValidator&
      update_entity_definitions_validator();
  entity_definition::queries::get_entity_definitions::
      GetEntityDefinitionsQueryValidator&
      get_entity_definitions_validator();
  entity_instance::commands::CreateEntityInstancesCommandValidator&
  create_entity_instances_validator();
  entity_instance::commands::UpdateEntityInstancesCommandValidator&
  update_entity_instances_validator();

 private:
  logging::Logger Scoped(const logging::Logger& logger) const {
    return logger.WithScope(log_scope_);
  }

  ServiceProvider& provider_;
  const logging::LogScope log_scope_;

  std::optional<infrastructure::repositories::SchemaRepository>
      schema_repository_;
  std::optional<infrastructure::repositories::EntityDefinitionRepository>
      entity_definition_repository_;
  std::optional<infrastructure::repositories::EntityInstanceRepository>
      entity_instance_repository_;

  std::optional<application::services::SchemaService> schema_service_;
  std::optional<application::services::EntityDefinitionService>
      entity_definition_service_;
  std::optional<application::services::EntityInstanceService>
      entity_instance_service_;

  std::optional<schema::commands::create_schemas::CreateSchemasHandler>
      create_schemas_handler_;
  std::optional<schema::commands::update_schemas::UpdateSchemasCommandHandler>
      update_schemas_handler_;
  std::optional<schema::queries::get_schemas::GetSchemasHandler>
      get_schemas_handler_;
  std::optional<entity_definition::commands::create_entity_definitions::
                    CreateEntityDefinitionsHandler>
      create_entity_definitions_handler_;
  std::optional<entity_definition::commands::update_entity_definitions::
                    UpdateEntityDefinitionsHandler>
      update_entity_definitions_handler_;
  std::optional<entity_definition::queries::get_entity_definitions::
                    GetEntityDefinitionsHandler>
      get_entity_definitions_handler_;
  std::optional<entity_instance::commands::create_entity_instances::
                    CreateEntityInstancesCommandHandler>
      create_entity_instances_handler_;
  std::optional<entity_instance::commands::update_entity_instances::
                    UpdateEntityInstancesCommandHandler>
      update_entity_instances_handler_;
  std::optional<entity_instance::queries::get_entity_instances::
                    GetEntityInstancesQueryHandler>
      get_entity_instances_handler_;
  std::optional<entity_instance::queries::export_master_datas::
                    ExportMasterDatasQueryHandler>
      export_master_datas_handler_;

  std::optional<schema::commands::create_schemas::CreateSchemasCommandValidator>
      create_schemas_validator_;
  std::optional<schema::commands::update_schemas::UpdateSchemasCommandValidator>
      update_schemas_validator_;
  std::optional<schema::queries::get_schemas::GetSchemasQueryValidator>
      get_schemas_validator_;
  std::optional<entity_definition::commands::create_entity_definitions::
                    CreateEntityDefinitionsCommandValidator>
      create_entity_definitions_validator_;
  std::optional<entity_definition::commands::update_entity_definitions::
                    UpdateEntityDefinitionsCommandValidator>
      update_entity_definitions_validator_;
  std::optional<entity_definition::queries::get_entity_definitions::
                    GetEntityDefinitionsQueryValidator>
      get_entity_definitions_validator_;
  std::optional<
      entity_instance::commands::CreateEntityInstancesCommandValidator>
      create_entity_instances_validator_;
  std::optional<
      entity_instance::commands::UpdateEntityInstancesCommandValidator>
      update_entity_instances_validator_;
};

}  // namespace quorvex::api::composition
