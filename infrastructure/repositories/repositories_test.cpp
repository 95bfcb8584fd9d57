/*
 * Verifies that entity definition and instance writes refuse bad key identifiers and unconvertible
 * key values before executing any SQL. Unreachable points both database contexts at port 1 and
 * routes verbose logging into a memory sink. After the refusals, nothing_ran confirms that no
 * execution was logged. Each repository call is awaited on the test's async runner, and the
 * expected exception type tells which check stopped it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"
#include "platform/logging/memory_sink.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;
using domains::entities::Schema;
using shared::infrastructure::exceptions::BusinessException;
using shared::infrastructure::exceptions::InvalidOperationError;
using shared::infrastructure::exceptions::TechnicalException;

// Contexts on a port where nothing listens: any attempt to send SQL would
// fail with a connection error, so a different failure proves that nothing
// was sent.
struct Unreachable {
  // Captures every message at verbose level so nothing_ran can inspect what the contexts logged.
  std::shared_ptr<logging::MemorySink> sink =
      std::make_shared<logging::MemorySink>();
  logging::Logger logger =
      logging::Logger::Create({.minimum_level = logging::Level::kVerbose,
                               .overrides = {},
                               .caller_info = false,
                               .sinks = {sink}});
  testing::AsyncRunner runner;
  shared::infrastructure::database::MasterDbContext master{
      {runner.executor()},
      "Host=127.0.0.1;Port=1;Username=postgres;Database=none",
      logger};
  shared::infrastructure::database::ReplicaDbContext replica{
      {runner.executor()},
      "Host=127.0.0.1;Port=1;Username=postgres;Database=none",
      logger};
  EntityDefinitionRepository definitions{master, replica, logger};
  EntityInstanceRepository instances{master, replica, logger};

  // Treats any logged 'BEGIN ExecuteAsync' message as a sign that SQL execution was attempted.
  bool nothing_ran() const {
    for (const std::string& message : sink->messages()) {
      if (message == "BEGIN ExecuteAsync") return false;
    }
    return true;
  }
};

// The 'ulid' property has no supported key type, which the unsupported-key case relies on.
std::shared_ptr<Schema> ItemSchema() {
  auto schema = std::make_shared<Schema>();
  schema->id = Uuid::NewV7();
  schema->definition = json::Parse(R"({"type": "object", "properties": {
      "code": {"type": "string"}, "qty": {"type": "integer"},
      "ulid": {"type": "string", "format": "ulid"}}})");
  return schema;
}

TEST(RepositoriesTest, IdentifierRuleFailsEveryWriteBeforeAnySql) {
  Unreachable db;
  EntityDefinition definition;
  definition.id = Uuid::NewV7();
  definition.name = "Item";
  // Two keys offend: 'bad name' by its space and 'Path' by the quote in its last segment 'b'c', so
  // each write reports 2 details.
  definition.keys = {{"Code", {"$.code"}, true},
                     {"bad name", {"$.code"}, false},
                     {"Path", {"$.a.b'c"}, false}};
  definition.set_schema(ItemSchema());
  const std::vector<EntityDefinition> batch = {definition};
  // Returns the number of details of the BusinessException, or 0 if the call succeeded; any other
  // exception propagates and fails the test.
  auto details = [&](auto operation) -> std::size_t {
    try {
      db.runner.Await(operation());
    } catch (const BusinessException& e) {
      EXPECT_EQ(e.error().code, 1000);
      EXPECT_EQ(e.error().message, "Invalid request");
      return e.error().details.size();
    }
    return 0;
  };
  EXPECT_EQ(details([&] {
              return db.definitions.CreateEntityDefinitionsAsync(batch);
            }),
            2u);
  EXPECT_EQ(details([&] {
              return db.definitions.UpdateEntityDefinitionsAsync(batch);
            }),
            2u);
  EXPECT_EQ(
      details([&] {
        return db.definitions.CreateEntityDefinitionsWithTablesAsync(batch);
      }),
      2u);
  EXPECT_EQ(details([&] {
              return db.definitions.CreateEntityTablesAsync(definition);
            }),
            2u);
  // A definition that reached the instance writes with such keys (stored
  // before the rule held, or edited in the database) is refused as well.
  EntityInstance instance;
  instance.id = Uuid::NewV7();
  instance.version = Uuid::NewV7();
  instance.entity_definition = std::make_shared<EntityDefinition>(definition);
  instance.payload = json::Parse(R"({"code": "c", "a": {"b'c": "x"}})");
  const std::vector<EntityInstance> instances = {instance};
  EXPECT_EQ(details([&] {
              return db.instances.CreateEntityInstancesAsync(instances);
            }),
            2u);
  EXPECT_EQ(details([&] {
              return db.instances.UpdateEntityInstancesAsync(instances);
            }),
            2u);
  // Six writes were refused, and none of them sent a statement.
  EXPECT_TRUE(db.nothing_ran());
}

TEST(RepositoriesTest, KeyValueFailuresComeBeforeAnySql) {
  Unreachable db;
  auto definition = std::make_shared<EntityDefinition>();
  definition->id = Uuid::NewV7();
  definition->keys = {{"Qty", {"$.qty"}, false}};
  definition->set_schema(ItemSchema());
  auto ulid = std::make_shared<EntityDefinition>(*definition);
  ulid->keys = {{"U", {"$.ulid"}, false}};

  auto instance = [](std::shared_ptr<const EntityDefinition> d,
                     const char* payload) {
    EntityInstance i;
    i.id = Uuid::NewV7();
    i.version = Uuid::NewV7();
    i.entity_definition = std::move(d);
    i.payload = json::Parse(payload);
    return i;
  };
  // The first instance is valid, but 3e9 exceeds the Int32 maximum 2147483647, so the whole batch
  // fails with overflow_error on both create and update.
  const std::vector<EntityInstance> too_big = {
      instance(definition, R"({"qty": 1})"),
      instance(definition, R"({"qty": 3e9})")};
  EXPECT_THROW(
      db.runner.Await(db.instances.CreateEntityInstancesAsync(too_big)),
      std::overflow_error);
  EXPECT_THROW(
      db.runner.Await(db.instances.UpdateEntityInstancesAsync(too_big)),
      std::overflow_error);
  // The payload lacks 'qty', so resolving the key path throws KeyNotFoundError.
  const std::vector<EntityInstance> missing = {
      instance(definition, R"({"q": 1})")};
  EXPECT_THROW(
      db.runner.Await(db.instances.CreateEntityInstancesAsync(missing)),
      shared::infrastructure::exceptions::KeyNotFoundError);
  const std::vector<EntityInstance> unsupported = {
      instance(ulid, R"({"ulid": "x"})")};
  EXPECT_THROW(
      db.runner.Await(db.instances.CreateEntityInstancesAsync(unsupported)),
      TechnicalException);
  // An empty batch is refused as an invalid operation.
  EXPECT_THROW(db.runner.Await(db.instances.CreateEntityInstancesAsync({})),
               InvalidOperationError);
  EXPECT_TRUE(db.nothing_ran());
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
