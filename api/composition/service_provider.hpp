#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "application/cache/entity_definition_cache.hpp"
#include "application/cache/schema_cache.hpp"
#include "application/entity_definitions/entity_definition_validators.hpp"
#include "application/entity_instances/entity_instance_validators.hpp"
#include "application/schemas/schema_validators.hpp"
#include "application/services/compiled_schemas.hpp"
#include "platform/logging/logger.hpp"
#include "platform/logging/scope.hpp"
#include "shared/infrastructure/db/db_context.hpp"

namespace quorvex::api::composition {

namespace schema = application::schema;
namespace entity_definition = application::entity_definition;
namespace entity_instance = application::entity_instance;

class RequestScope;

// How long a cached entity definition lives.
inline constexpr std::chrono::steady_clock::duration kCacheLifetime =
    std::chrono::seconds(60);

// The loggers of the classes a request scope builds, each made once under
// its category; a scope gives each its own logging scope.
struct ScopedLoggers {
  explicit ScopedLoggers(const logging::Logger& root);

  logging::Logger schema_repository;
  logging::Logger entity_definition_repository;
  logging::Logger entity_instance_repository;
  logging::Logger schema_service;
  logging::Logger entity_definition_service;
  logging::Logger entity_instance_service;
  logging::Logger schema_handlers;
  logging::Logger entity_definition_handlers;
  logging::Logger entity_instance_handlers;
};

// The validators of the request records, one of each for the process: a
// validator is immutable once built, so concurrent requests share it.
struct Validators {
  schema::commands::create_schemas::CreateSchemasCommandValidator
      create_schemas;
  schema::commands::update_schemas::UpdateSchemasCommandValidator
      update_schemas;
  schema::queries::get_schemas::GetSchemasQueryValidator get_schemas;
  entity_definition::commands::create_entity_definitions::
      CreateEntityDefinitionsCommandValidator create_entity_definitions;
  entity_definition::commands::update_entity_definitions::
      UpdateEntityDefinitionsCommandValidator update_entity_definitions;
  entity_definition::queries::get_entity_definitions::
      GetEntityDefinitionsQueryValidator get_entity_definitions;
  entity_instance::commands::CreateEntityInstancesCommandValidator
      create_entity_instances;
  entity_instance::commands::UpdateEntityInstancesCommandValidator
      update_entity_instances;
};

// The process singletons: the two database contexts (borrowed; they must
// outlive this), the two caches, whose loaders each open a request scope of
// their own as a child of the caller's logging scope, the compiled-schema
// store, the validators and the loggers. Made once at start-up on the start-up
// thread; everything it hands out is safe for concurrent requests.
class ServiceProvider {
 public:
  ServiceProvider(shared::infrastructure::database::MasterDbContext& master,
                  shared::infrastructure::database::ReplicaDbContext& replica,
                  const logging::Logger& root_logger);
  ServiceProvider(const ServiceProvider&) = delete;
  ServiceProvider& operator=(const ServiceProvider&) = delete;

  shared::infrastructure::database::MasterDbContext& master() {
    return master_;
  }
  shared::infrastructure::database::ReplicaDbContext& replica() {
    return replica_;
  }
  application::cache::SchemaCache& schema_cache() { return schema_cache_; }
  application::cache::EntityDefinitionCache& entity_definition_cache() {
    return entity_definition_cache_;
  }
  application::services::CompiledSchemas& compiled_schemas() {
    return compiled_schemas_;
  }
  const ScopedLoggers& loggers() const { return loggers_; }
  const Validators& validators() const { return validators_; }

 private:
  // The cache loaders: each runs the service of a fresh request scope that
  // carries `scope`, and closes it on every way out.
  static boost::asio::awaitable<std::vector<domains::entities::Schema>>
  LoadSchemas(ServiceProvider* provider,
              shared::domains::entities::Filter condition,
              logging::LogScope scope);
  static boost::asio::awaitable<
      std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
  LoadEntityDefinitions(ServiceProvider* provider,
                        shared::domains::entities::Filter condition,
                        logging::LogScope scope);

  shared::infrastructure::database::MasterDbContext& master_;
  shared::infrastructure::database::ReplicaDbContext& replica_;
  const ScopedLoggers loggers_;
  const Validators validators_{};
  application::services::CompiledSchemas compiled_schemas_;
  application::cache::SchemaCache schema_cache_;
  application::cache::EntityDefinitionCache entity_definition_cache_;
};

}  // namespace quorvex::api::composition
