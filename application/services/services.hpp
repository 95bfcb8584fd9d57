#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/repositories.hpp"
#include "domain/schema.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/get.hpp"

namespace quorvex::application::services {

// The application services the handlers, the caches' loaders and the
// documentation reach the stored data through. Implementations are made per
// request scope and hold nothing between calls. Every operation is a
// coroutine; one that takes a span borrows it until it completes (await it
// at once). Failures of the repositories are passed on unchanged.

class ISchemaService {
 public:
  virtual ~ISchemaService() = default;

  // Gives each schema with an all-zero id a new version 7 id, sets its
  // definition id (canonical "$id") and version from the document, checks
  // the batch (BusinessException code 1000, one detail per problem) and
  // stores it; each schema gets its creation time written back.
  virtual boost::asio::awaitable<void> CreateSchemasAsync(
      std::span<domains::entities::Schema> schemas) = 0;
  // The same without generating ids; each schema gets its update time.
  virtual boost::asio::awaitable<void> UpdateSchemasAsync(
      std::span<domains::entities::Schema> schemas) = 0;
  // The schemas `get` selects (every schema when absent), read from `from`.
  virtual boost::asio::awaitable<std::vector<domains::entities::Schema>>
  GetAsync(std::optional<shared::domains::entities::Get> get,
           domains::repositories::Database from) = 0;
  // The schemas of the given ids, in stored order, read from `from`.
  virtual boost::asio::awaitable<std::vector<domains::entities::Schema>>
  GetByIdsAsync(std::vector<Uuid> ids,
                domains::repositories::Database from) = 0;
};

class IEntityDefinitionService {
 public:
  virtual ~IEntityDefinitionService() = default;

  // Gives each definition with an all-zero id a new version 7 id, attaches
  // its stored schema and stores the definitions, their references and
  // their tables in one transaction. The result holds the stored
  // definitions with their creation times and references (unresolved: each
  // names only its definition's id).
  virtual boost::asio::awaitable<
      std::vector<domains::entities::EntityDefinition>>
  CreateEntityDefinitionsAsync(
      std::vector<domains::entities::EntityDefinition> definitions) = 0;
  // The definitions `get` selects (every definition when absent), each with
  // its full schema and every reference resolved to the referenced
  // definition loaded in full, to any depth. All definitions of one call
  // share one arena that the returned pointers keep alive; each definition
  // is loaded once per call, so references in a cycle point at the same
  // objects.
  virtual boost::asio::awaitable<
      std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
  GetAsync(std::optional<shared::domains::entities::Get> get) = 0;
  // Attaches each definition's stored schema and rewrites the stored rows;
  // references and tables stay as they are. The result carries the update
  // times and no references.
  virtual boost::asio::awaitable<
      std::vector<domains::entities::EntityDefinition>>
  UpdateEntityDefinitionsAsync(
      std::vector<domains::entities::EntityDefinition> definitions) = 0;
};

}  // namespace quorvex::application::services
