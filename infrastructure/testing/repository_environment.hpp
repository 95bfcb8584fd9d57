#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "infrastructure/migration/migration.hpp"
#include "infrastructure/repositories/entity_definition_repository.hpp"
#include "infrastructure/repositories/entity_instance_repository.hpp"
#include "infrastructure/repositories/schema_repository.hpp"
#include "platform/logging/logger.hpp"
#include "platform/testing/async_runner.hpp"
#include "platform/testing/pg_database.hpp"
#include "shared/infrastructure/db/db_context.hpp"

// Helpers of the repository tests and benchmarks: throwaway databases
// brought to the current schema by the migration runner, a blocking session
// to look at them, and the repositories over them. Linked only by test and
// benchmark executables.
namespace quorvex::infrastructure::repositories::testing {

// A database of its own on the test server, migrated by the runner,
// dropped on destruction.
class MigratedDatabase {
 public:
  MigratedDatabase() : database_("velmora_repos") {
    std::ostringstream console;
    migrations::Migration migration(connection_string(), logging::Logger(),
                                    console);
    const migrations::DatabaseUpgradeResult result = migration.Start();
    if (!result.successful) {
      throw std::runtime_error("migration failed: " + result.error_message);
    }
  }

  std::string connection_string() const {
    return database_.connection_string();
  }
  std::vector<std::string> Rows(const std::string& sql) const {
    return quorvex::testing::Session(connection_string()).Rows(sql);
  }
  std::string Value(const std::string& sql) const {
    return quorvex::testing::Session(connection_string()).Value(sql);
  }

 private:
  quorvex::testing::FreshDatabase database_;
};

// Runs the coroutines of a test on the io_context its contexts share.
using ::quorvex::testing::AsyncRunner;

// A migrated database with its two contexts (the replica on the same
// database unless given another) and the three repositories over them.
struct RepositoryEnvironment {
  explicit RepositoryEnvironment(
      const MigratedDatabase* replica_database = nullptr)
      : master({runner.executor()}, database.connection_string(),
               logging::Logger()),
        replica({runner.executor()},
                (replica_database ? *replica_database : database)
                    .connection_string(),
                logging::Logger()) {}

  MigratedDatabase database;
  AsyncRunner runner;
  shared::infrastructure::database::MasterDbContext master;
  shared::infrastructure::database::ReplicaDbContext replica;
  SchemaRepository schemas{master, replica, logging::Logger()};
  EntityDefinitionRepository definitions{master, replica, logging::Logger()};
  EntityInstanceRepository instances{master, replica, logging::Logger()};
};

}  // namespace quorvex::infrastructure::repositories::testing
