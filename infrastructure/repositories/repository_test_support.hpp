#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "infrastructure/migration/migration.hpp"
#include "infrastructure/repositories/entity_definition_repository.hpp"
#include "infrastructure/repositories/entity_instance_repository.hpp"
#include "infrastructure/repositories/schema_repository.hpp"
#include "platform/logging/logger.hpp"
#include "platform/testing/pg_database.hpp"
#include "shared/infrastructure/db/db_context.hpp"

// Helpers of the repository tests and benchmarks: throwaway databases
// brought to the current schema by the migration runner, and a blocking
// session to look at them. Not part of the library.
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

// Runs coroutines to their end on one io_context, which the database
// contexts used by them share. Declare it before the contexts so that they
// go first.
class AsyncRunner {
 public:
  // Runs one operation to its end and gives its result. The operation's
  // arguments need only live until this returns.
  template <class T>
  T Await(boost::asio::awaitable<T> operation) {
    std::optional<T> result;
    std::exception_ptr error;
    boost::asio::co_spawn(io_, std::move(operation),
                          [&](std::exception_ptr e, T value) {
                            error = e;
                            if (!e) result.emplace(std::move(value));
                          });
    io_.restart();
    io_.run();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
  void Await(boost::asio::awaitable<void> operation) {
    std::exception_ptr error;
    boost::asio::co_spawn(io_, std::move(operation),
                          [&](std::exception_ptr e) { error = e; });
    io_.restart();
    io_.run();
    if (error) std::rethrow_exception(error);
  }

  // For the contexts: they open their connections on it.
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_;
};

// A migrated database with its two contexts (the replica on the same
// database unless given another) and the three repositories over them.
struct RepositoryEnvironment {
  explicit RepositoryEnvironment(
      const MigratedDatabase* replica_database = nullptr)
      : master(runner.executor(), database.connection_string(),
               logging::Logger()),
        replica(runner.executor(),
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
