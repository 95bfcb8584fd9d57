#pragma once

#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/repositories.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/enums.hpp"
#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/db_context.hpp"

namespace quorvex::shared::infrastructure::database {
class Sql;
}

namespace quorvex::infrastructure::repositories {

// Entity definitions in entity_definition and entity_definition_reference,
// and the two tables with their key indexes that each definition owns
// (entity_N and entity_N_index, N the id's 32 hex digits). Made per request
// scope; borrows the two contexts, which outlive it, and keeps nothing
// between calls. Every operation is one unit of work on the main database;
// writes in one read-committed transaction, so a failed call leaves nothing
// of its batch behind. Failures are not translated.
class EntityDefinitionRepository final
    : public domains::repositories::IEntityDefinitionRepository {
 public:
  static constexpr std::string_view kCategory =
      "Quorvex.Infrastructure.Repositories.EntityDefinitionRepository";

  EntityDefinitionRepository(
      shared::infrastructure::database::MasterDbContext& master,
      shared::infrastructure::database::ReplicaDbContext& replica,
      logging::Logger logger);

  // Every definition must carry a schema (its id is stored) and every
  // reference a definition (its id is the child).
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  CreateEntityDefinitionsAsync(
      std::span<const domains::entities::EntityDefinition> definitions)
      override;
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  UpdateEntityDefinitionsAsync(
      std::span<const domains::entities::EntityDefinition> definitions)
      override;
  // Definitions in the order the database returns them (a previous page
  // turned round into ascending order).
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  GetAsync(const shared::domains::entities::Get& get) override;
  boost::asio::awaitable<void> CreateEntityTablesAsync(
      const domains::entities::EntityDefinition& definition) override;
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  CreateEntityDefinitionsWithTablesAsync(
      std::span<const domains::entities::EntityDefinition> definitions)
      override;

  // The column type of a key property (see GetDabaseType of
  // entity_tables_ddl.hpp).
  static std::string GetDabaseType(
      shared::domains::entities::PropertyType type);

 private:
  // Adds the definition and reference inserts to `sql`; their row readers
  // fill `stored`, which must outlive the run.
  static void AddCreateCommands(
      shared::infrastructure::database::Sql& sql,
      std::span<const domains::entities::EntityDefinition> definitions,
      std::vector<domains::entities::EntityDefinition>& stored);

  shared::infrastructure::database::MasterDbContext& master_;
  shared::infrastructure::database::ReplicaDbContext& replica_;
  logging::Logger logger_;
};

}  // namespace quorvex::infrastructure::repositories
