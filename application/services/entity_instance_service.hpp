#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "application/cache/entity_definition_cache.hpp"
#include "application/cache/schema_cache.hpp"
#include "application/services/compiled_schemas.hpp"
#include "application/services/entity_references.hpp"
#include "domain/entity_instance.hpp"
#include "domain/entity_reference_populate_data_rule.hpp"
#include "domain/repositories.hpp"
#include "jsonschema/schema.hpp"
#include "platform/json/value.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/get.hpp"

namespace quorvex::application::services {

// Creates, updates and reads entity instances. Operations are coroutines
// that borrow their arguments until they complete (await them at once); the
// steps of one call run one after another. Failures of the caches, the
// repository and the evaluator pass unchanged.
class IEntityInstanceService {
 public:
  virtual ~IEntityInstanceService() = default;

  // Resolves each instance's definition by slug and attaches its schema,
  // gives an all-zero id or version a new version 7 id, validates every
  // payload (BusinessException code 1000 listing the problems of all
  // instances; nothing is stored then) and stores each definition's batch as
  // new versions, in the order the slugs first appear. An earlier batch
  // stays stored when a later one fails. The instances are completed in
  // place; the result holds the stored versions as the repository returns
  // them.
  virtual boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  CreateEntityInstancesAsync(
      std::span<domains::entities::EntityInstance> instances) = 0;
  // As create, but generates no entity ids. Per definition: when any
  // instance lacks a version, those get new ones and the whole batch is
  // stored as new versions; otherwise the named versions are rewritten in
  // place (latest flags untouched).
  virtual boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  UpdateEntityInstancesAsync(
      std::span<domains::entities::EntityInstance> instances) = 0;
  // The instances of the definition of `slug` that `get` selects, with their
  // references expanded to {"id", "version", "payload"}. `get` is completed
  // in place: an absent meta or pagination gets limit 50, a limit below 1
  // becomes 100, and its conditions and ordering are bound to the
  // definition's fields.
  virtual boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  GetAsync(shared::domains::entities::Get& get, std::string slug) = 0;
};

// The entity-instance service of one request scope. Borrows the repository
// (of the same scope), the two caches and the compiled schemas (both of the
// process), which must outlive it.
class EntityInstanceService final : public IEntityInstanceService {
 public:
  EntityInstanceService(
      domains::repositories::IEntityInstanceRepository& repository,
      cache::EntityDefinitionCache& definition_cache,
      cache::SchemaCache& schema_cache, logging::Logger logger,
      CompiledSchemas& compiled_schemas);

  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  CreateEntityInstancesAsync(
      std::span<domains::entities::EntityInstance> instances) override;
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  UpdateEntityInstancesAsync(
      std::span<domains::entities::EntityInstance> instances) override;
  boost::asio::awaitable<std::vector<domains::entities::EntityInstance>>
  GetAsync(shared::domains::entities::Get& get, std::string slug) override;

  // Validates every payload against its definition's schema, references to
  // other instances replaced by their payloads for the check; the instances
  // are left as they were. Each refused instance adds its error texts; any
  // raises one BusinessException (code 1000) with all of them. An undefined
  // payload throws InvalidOperationError.
  boost::asio::awaitable<void> ValidateUpsertEntityInstancesThrowExceptionAsync(
      std::span<const domains::entities::EntityInstance> instances);

  // Binds the conditions and ordering of `get` to the fields of
  // `definition` (its filters first, then "id" and "version").
  void SetFiltersType(
      shared::domains::entities::Get& get,
      const std::shared_ptr<const domains::entities::EntityDefinition>&
          definition);

  // `payload` of an instance of `definition` with each reference replaced
  // as `rule` says; each referenced instance has its own references
  // expanded with kIdVersionAndPayload. `chain` holds the instances being
  // expanded around this one: a reference back into it, or one too deep, is
  // left as stored. Nothing (and no copy made) when the definition has no
  // references: the payload stays as it is. Logs "BEGIN
  // PopulateReferencesAsync" at Debug first, either way.
  boost::asio::awaitable<std::optional<json::Value>>
  PopulateReferencesDataAsync(
      const json::Value& payload,
      const domains::entities::EntityDefinition& definition,
      domains::entities::EntityReferencePopulateDataRule rule,
      ExpansionChain& chain);

  // Registers in `registry` every stored schema that a "$ref" of `document`
  // names, and theirs in turn; `visited` holds the canonical "$id"s already
  // registered (or the root), so recursive and mutually referencing
  // schemas end. An empty or null "$ref" (the document itself) is skipped.
  boost::asio::awaitable<void> RecursiveRegisterRefsAsync(
      jsonschema::SchemaRegistry& registry, const json::Value& document,
      std::unordered_set<std::string>& visited);

 private:
  // Resolves definitions (and schemas) of a batch; assigns ids on create.
  boost::asio::awaitable<std::vector<cache::EntityDefinitionCache::Definition>>
  PrepareAsync(std::span<domains::entities::EntityInstance> instances,
               bool assign_ids);
  // The compiled form of `schema`, compiling it (its "$ref" targets
  // registered through the schema cache) the first time.
  boost::asio::awaitable<std::shared_ptr<const jsonschema::Schema>>
  CompiledAsync(std::shared_ptr<const domains::entities::Schema> schema);
  // The stored version `target` of a definition referenced by `reference`,
  // its own references expanded.
  boost::asio::awaitable<domains::entities::EntityInstance> GetReferencedAsync(
      const domains::entities::EntityReference& reference,
      const ReferenceTarget& target, ExpansionChain& chain);

  domains::repositories::IEntityInstanceRepository& repository_;
  cache::EntityDefinitionCache& definition_cache_;
  cache::SchemaCache& schema_cache_;
  const logging::Logger logger_;
  CompiledSchemas& compiled_schemas_;
};

}  // namespace quorvex::application::services
