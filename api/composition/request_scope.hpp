#pragma once

#include <optional>
#include <tuple>
#include <type_traits>

#include "api/composition/service_provider.hpp"
#include "application/entity_definitions/entity_definition_handlers.hpp"
#include "application/entity_instances/entity_instance_handlers.hpp"
#include "application/entity_instances/export_master_datas_handler.hpp"
#include "application/schemas/schema_handlers.hpp"
#include "application/services/entity_definition_service.hpp"
#include "application/services/entity_instance_service.hpp"
#include "application/services/schema_service.hpp"
#include "infrastructure/repositories/entity_definition_repository.hpp"
#include "infrastructure/repositories/entity_instance_repository.hpp"
#include "infrastructure/repositories/schema_repository.hpp"
#include "platform/logging/scope.hpp"

namespace quorvex::api::composition {

// What one request (or one cache load) needs: repositories, services and
// handlers, each built on first use and living until the scope ends. Every
// object logs with the scope's logging scope. Used by one request at a time; it
// borrows the provider, which must outlive it. Members are declared so that
// what borrows goes before what it borrows.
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

  // The handler of type Handler, one of `Handlers` below, built on first use
  // over the service of its feature and logging under the feature's handler
  // category.
  template <class Handler>
  Handler& handler();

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

  // One slot per handler type; a new handler adds its type here.
  using Handlers = std::tuple<
      std::optional<schema::commands::create_schemas::CreateSchemasHandler>,
      std::optional<
          schema::commands::update_schemas::UpdateSchemasCommandHandler>,
      std::optional<schema::queries::get_schemas::GetSchemasHandler>,
      std::optional<entity_definition::commands::create_entity_definitions::
                        CreateEntityDefinitionsHandler>,
      std::optional<entity_definition::commands::update_entity_definitions::
                        UpdateEntityDefinitionsHandler>,
      std::optional<entity_definition::queries::get_entity_definitions::
                        GetEntityDefinitionsHandler>,
      std::optional<entity_instance::commands::create_entity_instances::
                        CreateEntityInstancesCommandHandler>,
      std::optional<entity_instance::commands::update_entity_instances::
                        UpdateEntityInstancesCommandHandler>,
      std::optional<entity_instance::queries::get_entity_instances::
                        GetEntityInstancesQueryHandler>,
      std::optional<entity_instance::queries::export_master_datas::
                        ExportMasterDatasQueryHandler>>;
  Handlers handlers_;
};

template <class Handler>
Handler& RequestScope::handler() {
  std::optional<Handler>& slot = std::get<std::optional<Handler>>(handlers_);
  if (slot) return *slot;
  const ScopedLoggers& loggers = provider_.loggers();
  if constexpr (std::is_constructible_v<Handler,
                                        application::services::ISchemaService&,
                                        logging::Logger>) {
    slot.emplace(schema_service(), Scoped(loggers.schema_handlers));
  } else if constexpr (std::is_constructible_v<
                           Handler,
                           application::services::IEntityDefinitionService&,
                           logging::Logger>) {
    slot.emplace(entity_definition_service(),
                 Scoped(loggers.entity_definition_handlers));
  } else {
    static_assert(
        std::is_constructible_v<Handler,
                                application::services::IEntityInstanceService&,
                                logging::Logger>,
        "a handler is built over one of the three services");
    slot.emplace(entity_instance_service(),
                 Scoped(loggers.entity_instance_handlers));
  }
  return *slot;
}

}  // namespace quorvex::api::composition
