#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "application/services/services.hpp"
#include "domain/entity_definition.hpp"
#include "domain/repositories.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/field_type.hpp"

namespace quorvex::application::services {

// The entity-definition service of one request scope. Borrows the
// repository and the schema service, which must outlive it.
class EntityDefinitionService final : public IEntityDefinitionService {
 public:
  EntityDefinitionService(
      domains::repositories::IEntityDefinitionRepository& repository,
      ISchemaService& schema_service, logging::Logger logger);

  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  CreateEntityDefinitionsAsync(
      std::vector<domains::entities::EntityDefinition> definitions) override;
  boost::asio::awaitable<
      std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
  GetAsync(std::optional<shared::domains::entities::Get> get) override;
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  UpdateEntityDefinitionsAsync(
      std::vector<domains::entities::EntityDefinition> definitions) override;

 private:
  struct Arena;

  // Replaces the definition's id-only schema with the stored one; throws
  // std::invalid_argument when it is not stored.
  boost::asio::awaitable<void> AttachSchemaAsync(
      const domains::entities::EntityDefinition& definition);
  // The definitions `get` selects, bound to the allowed fields.
  boost::asio::awaitable<std::vector<domains::entities::EntityDefinition>>
  ReadAsync(shared::domains::entities::Get get);
  // Attaches the schema of `definition` and resolves its references into
  // `arena`, reading each definition not yet in it once.
  boost::asio::awaitable<void> ResolveAsync(
      domains::entities::EntityDefinition& definition, Arena& arena);

  domains::repositories::IEntityDefinitionRepository& repository_;
  ISchemaService& schema_service_;
  const logging::Logger logger_;
  const std::array<shared::domains::entities::FieldType, 3> fields_;
};

}  // namespace quorvex::application::services
