#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/entity_instance.hpp"
#include "domain/repositories.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/db_context.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::infrastructure::repositories {

// Versions of entity instances in the payload table entity_N and their key
// values in entity_N_index (N the definition id's 32 hex digits). Made per
// request scope; borrows the two contexts, which outlive it, and keeps
// nothing between calls. Each call is one unit of work: writes on the main
// database in one read-committed transaction (all rows of all commands or
// none), reads without one. Every parameter list is built before anything
// is sent, so a key value that does not convert fails with nothing run.
// Failures are not translated.
class EntityInstanceRepository final
    : public domains::repositories::IEntityInstanceRepository {
 public:
  static constexpr std::string_view kCategory =
      "Quorvex.Infrastructure.Repositories.EntityInstanceRepository";

  EntityInstanceRepository(
      shared::infrastructure::database::MasterDbContext& master,
      shared::infrastructure::database::ReplicaDbContext& replica,
      logging::Logger logger);

  // The definition is the first instance's (an empty batch throws
  // InvalidOperationError). Results are matched to the batch by
  // (entity id, version) and come in the order the rows come back.
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  CreateEntityInstancesAsync(
      std::span<const domains::entities::EntityInstance> instances) override;
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  UpdateEntityInstancesAsync(
      std::span<const domains::entities::EntityInstance> instances) override;
  // Rows in the order the database returns them (a previous page turned
  // round into ascending order).
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  GetAsync(
      const shared::domains::entities::Get& get,
      std::shared_ptr<const domains::entities::EntityDefinition> definition,
      domains::repositories::Database from) override;

  // Appends the key-value parameters of `instance` (one per key column,
  // "@" + column name; see MakeKeyParameter in entity_key_values.hpp). The
  // instance's definition must carry its full schema.
  static void AddParameterFilters(
      std::vector<shared::infrastructure::database::Parameter>& parameters,
      const domains::entities::EntityInstance& instance);

 private:
  // Runs one SELECT of the payload columns; every instance read gets
  // `definition`.
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  ReadInstances(
      shared::infrastructure::database::DbContext& context, std::string text,
      std::vector<shared::infrastructure::database::Parameter> parameters,
      const std::shared_ptr<const domains::entities::EntityDefinition>&
          definition);

  shared::infrastructure::database::MasterDbContext& master_;
  shared::infrastructure::database::ReplicaDbContext& replica_;
  logging::Logger logger_;
};

}  // namespace quorvex::infrastructure::repositories
