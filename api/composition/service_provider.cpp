/*
 * Sets up what outlives requests: one logger per component category and two caches, one of schemas
 * and one of entity definitions. Each cache is given a loader that runs a fresh RequestScope under
 * the caller's logging scope, so a cache miss reads through the same services a request uses. The
 * provider lends those scopes its databases, loggers and caches.
 */
#include "api/composition/service_provider.hpp"

#include <utility>

#include "api/composition/request_scope.hpp"
#include "shared/domain/get.hpp"

namespace quorvex::api::composition {

using boost::asio::awaitable;

// Every category logger is derived once from the root logger; RequestScope then adds its logging
// scope to each one.
ScopedLoggers::ScopedLoggers(const logging::Logger& root)
    : schema_repository(root.ForCategory(
          infrastructure::repositories::SchemaRepository::kCategory)),
      entity_definition_repository(root.ForCategory(
          infrastructure::repositories::EntityDefinitionRepository::kCategory)),
      entity_instance_repository(root.ForCategory(
          infrastructure::repositories::EntityInstanceRepository::kCategory)),
      schema_service(
          root.ForCategory("Quorvex.Application.Services.SchemaService")),
      entity_definition_service(root.ForCategory(
          "Quorvex.Application.Services.EntityDefinitionService")),
      entity_instance_service(root.ForCategory(
          "Quorvex.Application.Services.EntityInstanceService")),
      schema_handlers(root.ForCategory("Quorvex.Application.Schemas.Handlers")),
      entity_definition_handlers(
          root.ForCategory("Quorvex.Application.EntityDefinitions.Handlers")),
      entity_instance_handlers(
          root.ForCategory("Quorvex.Application.EntityInstances.Handlers")) {}

// The loaders capture `this`, so they call back into this provider object; both caches are given
// kCacheLifetime.
ServiceProvider::ServiceProvider(
    shared::infrastructure::database::MasterDbContext& master,
    shared::infrastructure::database::ReplicaDbContext& replica,
    const logging::Logger& root_logger)
    : master_(master),
      replica_(replica),
      loggers_(root_logger),
      schema_cache_(
          [this](shared::domains::entities::Filter condition,
                 logging::LogScope scope) {
            // The condition and scope are moved into the loading coroutine, which runs in its own
            // scope, apart from any request's scope.
            return LoadSchemas(this, std::move(condition), std::move(scope));
          },
          kCacheLifetime),
      entity_definition_cache_(
          [this](shared::domains::entities::Filter condition,
                 logging::LogScope scope) {
            return LoadEntityDefinitions(this, std::move(condition),
                                         std::move(scope));
          },
          kCacheLifetime) {}

awaitable<std::vector<domains::entities::Schema>> ServiceProvider::LoadSchemas(
    ServiceProvider* provider, shared::domains::entities::Filter condition,
    logging::LogScope scope) {
  // The child scope lives in the coroutine frame across the co_await, so its repository and
  // service stay alive until the query finishes.
  RequestScope child(*provider, std::move(scope));
  std::optional<shared::domains::entities::Get> get(
      shared::domains::entities::Get(std::move(condition)));
  // Schemas are read with Database::kMain.
  co_return co_await child.schema_service().GetAsync(
      std::move(get), domains::repositories::Database::kMain);
}

awaitable<
    std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
ServiceProvider::LoadEntityDefinitions(
    ServiceProvider* provider, shared::domains::entities::Filter condition,
    logging::LogScope scope) {
  RequestScope child(*provider, std::move(scope));
  std::optional<shared::domains::entities::Get> get(
      shared::domains::entities::Get(std::move(condition)));
  // Entity definitions are loaded through GetAsync with no database argument.
  co_return co_await child.entity_definition_service().GetAsync(std::move(get));
}

}  // namespace quorvex::api::composition
