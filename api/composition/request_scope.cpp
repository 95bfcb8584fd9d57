/*
 * Builds a request's services on first call. Each one sits over a repository created in the same
 * scope from the provider's master and replica databases, with a logger that carries the scope's
 * logging scope.
 */
#include "api/composition/request_scope.hpp"

namespace quorvex::api::composition {

namespace repositories = infrastructure::repositories;
namespace services = application::services;

namespace {

// The object in `slot`, built from `args` the first time.
template <class T, class... Args>
T& Ensure(std::optional<T>& slot, Args&&... args) {
  // Later calls ignore `args` and return the existing object.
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
    // The entity definition service shares the scope's single schema service, which is built here
    // if needed.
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
    // The instance service takes the provider's shared caches and compiled schemas rather than
    // this scope's other services.
    entity_instance_service_.emplace(
        repository, provider_.entity_definition_cache(),
        provider_.schema_cache(),
        Scoped(provider_.loggers().entity_instance_service),
        provider_.compiled_schemas());
  }
  return *entity_instance_service_;
}

}  // namespace quorvex::api::composition
