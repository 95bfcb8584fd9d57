#include "api/composition/request_scope.hpp"

namespace quorvex::api::composition {

namespace repositories = infrastructure::repositories;
namespace services = application::services;

namespace {

// The object in `slot`, built from `args` the first time.
template <class T, class... Args>
T& Ensure(std::optional<T>& slot, Args&&... args) {
  if (!slot) slot.emplace(std::forward<Args>(args)...);
  return *slot;
}

}  // namespace

services::ISchemaService& RequestScope::schema_service() {
  if (!schema_service_) {
    auto& repository =
        Ensure(schema_repository_, provider_.master(), provider_.replica(),
               Scoped(provider_.loggers().schema_repository));
    schema_service_.emplace(repository,
                            Scoped(provider_.loggers().schema_service));
  }
  return *schema_service_;
}

services::IEntityDefinitionService& RequestScope::entity_definition_service() {
  if (!entity_definition_service_) {
    auto& repository = Ensure(
        entity_definition_repository_, provider_.master(), provider_.replica(),
        Scoped(provider_.loggers().entity_definition_repository));
    auto& schemas = schema_service();
    entity_definition_service_.emplace(
        repository, schemas,
        Scoped(provider_.loggers().entity_definition_service));
  }
  return *entity_definition_service_;
}

services::IEntityInstanceService& RequestScope::entity_instance_service() {
  if (!entity_instance_service_) {
    auto& repository = Ensure(
        entity_instance_repository_, provider_.master(), provider_.replica(),
        Scoped(provider_.loggers().entity_instance_repository));
    entity_instance_service_.emplace(
        repository, provider_.entity_definition_cache(),
        provider_.schema_cache(),
        Scoped(provider_.loggers().entity_instance_service),
        provider_.compiled_schemas());
  }
  return *entity_instance_service_;
}

#define VELMORA_SCOPED_HANDLER(accessor, type, service, logger)           \
  type& RequestScope::accessor() {                                        \
    if (!accessor##_)                                                     \
      accessor##_.emplace(service(), Scoped(provider_.loggers().logger)); \
    return *accessor##_;                                                  \
  }

VELMORA_SCOPED_HANDLER(create_schemas_handler,
                       schema::commands::create_schemas::CreateSchemasHandler,
                       schema_service, schema_handlers)
VELMORA_SCOPED_HANDLER(
    update_schemas_handler,
    schema::commands::update_schemas::UpdateSchemasCommandHandler,
    schema_service, schema_handlers)
VELMORA_SCOPED_HANDLER(get_schemas_handler,
                       schema::queries::get_schemas::GetSchemasHandler,
                       schema_service, schema_handlers)
VELMORA_SCOPED_HANDLER(create_entity_definitions_handler,
                       entity_definition::commands::create_entity_definitions::
                           CreateEntityDefinitionsHandler,
                       entity_definition_service, entity_definition_handlers)
VELMORA_SCOPED_HANDLER(update_entity_definitions_handler,
                       entity_definition::commands::update_entity_definitions::
                           UpdateEntityDefinitionsHandler,
                       entity_definition_service, entity_definition_handlers)
VELMORA_SCOPED_HANDLER(get_entity_definitions_handler,
                       entity_definition::queries::get_entity_definitions::
                           GetEntityDefinitionsHandler,
                       entity_definition_service, entity_definition_handlers)
VELMORA_SCOPED_HANDLER(create_entity_instances_handler,
                       entity_instance::commands::create_entity_instances::
                           CreateEntityInstancesCommandHandler,
                       entity_instance_service, entity_instance_handlers)
VELMORA_SCOPED_HANDLER(update_entity_instances_handler,
                       entity_instance::commands::update_entity_instances::
                           UpdateEntityInstancesCommandHandler,
                       entity_instance_service, entity_instance_handlers)
VELMORA_SCOPED_HANDLER(get_entity_instances_handler,
                       entity_instance::queries::get_entity_instances::
                           GetEntityInstancesQueryHandler,
                       entity_instance_service, entity_instance_handlers)
VELMORA_SCOPED_HANDLER(export_master_datas_handler,
                       entity_instance::queries::export_master_datas::
                           ExportMasterDatasQueryHandler,
                       entity_instance_service, entity_instance_handlers)

#undef VELMORA_SCOPED_HANDLER

#define VELMORA_SCOPED_VALIDATOR(accessor, type) \
  type& RequestScope::accessor() { return Ensure(accessor##_); }

VELMORA_SCOPED_VALIDATOR(
    create_schemas_validator,
    schema::commands::create_schemas::CreateSchemasCommandValidator)
VELMORA_SCOPED_VALIDATOR(
    update_schemas_validator,
    schema::commands::update_schemas::UpdateSchemasCommandValidator)
VELMORA_SCOPED_VALIDATOR(get_schemas_validator,
                         schema::queries::get_schemas::GetSchemasQueryValidator)
VELMORA_SCOPED_VALIDATOR(
    create_entity_definitions_validator,
    entity_definition::commands::create_entity_definitions::
        CreateEntityDefinitionsCommandValidator)
VELMORA_SCOPED_VALIDATOR(
    update_entity_definitions_validator,
    entity_definition::commands::update_entity_definitions::
        UpdateEntityDefinitionsCommandValidator)
VELMORA_SCOPED_VALIDATOR(get_entity_definitions_validator,
                         entity_definition::queries::get_entity_definitions::
                             GetEntityDefinitionsQueryValidator)
VELMORA_SCOPED_VALIDATOR(
    create_entity_instances_validator,
    entity_instance::commands::CreateEntityInstancesCommandValidator)
VELMORA_SCOPED_VALIDATOR(
    update_entity_instances_validator,
    entity_instance::commands::UpdateEntityInstancesCommandValidator)

#undef VELMORA_SCOPED_VALIDATOR

}  // namespace quorvex::api::composition
