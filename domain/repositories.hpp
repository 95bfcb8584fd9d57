#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/entity_instance.hpp"
#include "domain/schema.hpp"
#include "shared/domain/get.hpp"

namespace quorvex::domains::repositories {

// The stores the services reach the database through. Implementations are
// made per request scope and hold nothing between calls. Every operation is
// a coroutine that borrows its arguments until it completes: await it at
// once. Writes run in one transaction on the main database, so a failed
// call stores nothing; failures are passed on unchanged.

// The database a read goes to: the main one, which also takes every write,
// or the read replica (the main database when none is configured).
enum class Database : std::uint8_t { kMain, kReplica };

// Schemas (table schema).
//
// A schema's definition id is unique among the stored schemas. Create and
// update hold a transaction-scoped lock on every definition id of the batch
// (taken in one fixed order, so batches never deadlock) while they check
// that no other stored schema has it and store the batch, all in one
// transaction; so of concurrent writes of one definition id exactly one is
// stored. A taken id fails the call with a BusinessException (code 1000)
// holding kSchemaSameUriMessage once per schema of the batch that has it.
inline constexpr const char* kSchemaSameUriMessage =
    "Schema with the same uri already exists.";

class ISchemaRepository {
 public:
  virtual ~ISchemaRepository() = default;

  // Stores the schemas and sets each one's created_at.
  virtual boost::asio::awaitable<void> CreateSchemasAsync(
      std::span<entities::Schema> schemas) = 0;
  // Rewrites the stored schemas of the same ids and sets each one's
  // updated_at; an id that is not stored changes nothing.
  virtual boost::asio::awaitable<void> UpdateSchemasAsync(
      std::span<entities::Schema> schemas) = 0;
  // The schemas `get` (bound to its fields) selects, read from `from`.
  virtual boost::asio::awaitable<std::vector<entities::Schema>> GetAsync(
      const shared::domains::entities::Get& get, Database from) = 0;
};

// Entity definitions with their references, and the tables each owns.
// Key names and the last segments of key paths must be ASCII letters,
// digits and "_"; create and update refuse any other with a
// BusinessException (code 1000, one detail per key) before any SQL runs.
class IEntityDefinitionRepository {
 public:
  virtual ~IEntityDefinitionRepository() = default;

  // Stores the definitions and their references (a reference may name a
  // definition of the same batch). The result has one new definition per
  // stored row, with created_at set and its references as stored.
  virtual boost::asio::awaitable<std::vector<entities::EntityDefinition>>
  CreateEntityDefinitionsAsync(
      std::span<const entities::EntityDefinition> definitions) = 0;
  // Rewrites name, slug, is_active, keys, filters and schema of the stored
  // definitions of the same ids; references and tables stay as they are.
  // The result has one new definition per updated row, updated_at set and
  // no references.
  virtual boost::asio::awaitable<std::vector<entities::EntityDefinition>>
  UpdateEntityDefinitionsAsync(
      std::span<const entities::EntityDefinition> definitions) = 0;
  // The definitions `get` selects, each with all its references (whose
  // definitions carry only their id) and a schema carrying only its id.
  virtual boost::asio::awaitable<std::vector<entities::EntityDefinition>>
  GetAsync(const shared::domains::entities::Get& get) = 0;
  // Creates the payload and index tables and the key indexes of one stored
  // definition, which must carry its full schema: all or nothing.
  virtual boost::asio::awaitable<void> CreateEntityTablesAsync(
      const entities::EntityDefinition& definition) = 0;
  // CreateEntityDefinitionsAsync and CreateEntityTablesAsync of every
  // definition in one transaction, so that no definition is ever stored
  // without its tables. Each definition must carry its full schema. What the
  // service calls to create definitions.
  virtual boost::asio::awaitable<std::vector<entities::EntityDefinition>>
  CreateEntityDefinitionsWithTablesAsync(
      std::span<const entities::EntityDefinition> definitions) = 0;
};

// Versions of entity instances in the two tables of their definition. A
// batch holds instances of one definition, each carrying that definition
// with its full schema.
class IEntityInstanceRepository {
 public:
  virtual ~IEntityInstanceRepository() = default;

  // Inserts every instance as a new version with its key values, then makes
  // the last version of each entity in the batch its only latest one. The
  // result has one new instance per inserted row, created_at set.
  virtual boost::asio::awaitable<std::vector<entities::EntityInstance>>
  CreateEntityInstancesAsync(
      std::span<const entities::EntityInstance> instances) = 0;
  // Rewrites the payload and key values of the named (id, version) rows in
  // place; latest flags stay. A version that is not stored is skipped. The
  // result has one new instance per rewritten row, created_at and updated_at
  // set.
  virtual boost::asio::awaitable<std::vector<entities::EntityInstance>>
  UpdateEntityInstancesAsync(
      std::span<const entities::EntityInstance> instances) = 0;
  // Every stored version of `definition` that `get` (bound to the
  // definition's fields) selects, latest or not; each instance refers to
  // `definition`, read from `from`.
  virtual boost::asio::awaitable<std::vector<entities::EntityInstance>>
  GetAsync(const shared::domains::entities::Get& get,
           std::shared_ptr<const entities::EntityDefinition> definition,
           Database from) = 0;
};

}  // namespace quorvex::domains::repositories
