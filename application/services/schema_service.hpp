#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/services/services.hpp"
#include "domain/repositories.hpp"
#include "domain/schema.hpp"
#include "platform/json/value.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/field_type.hpp"

namespace quorvex::application::services {

// The text of the document's "$id". Throws InvalidOperationError when
// the document is not a JSON object or "$id" is not a string, and
// KeyNotFoundError when it has no "$id".
const std::string& SchemaUriText(const json::Value& document);

// Sets the definition version ("version" as a string, "1.0" when absent,
// empty when JSON null) and the definition id (the canonical form of the
// absolute URI in "$id") of `schema` from its document. False when
// "version" is null: such a schema cannot be stored. Throws, leaving the
// schema unchanged, when the document does not allow either.
bool SetSchemaIdentity(domains::entities::Schema& schema);

// The schema service of one request scope. Borrows the repository, which
// must outlive it.
class SchemaService final : public ISchemaService {
 public:
  SchemaService(domains::repositories::ISchemaRepository& repository,
                logging::Logger logger);

  boost::asio::awaitable<void> CreateSchemasAsync(
      std::span<domains::entities::Schema> schemas) override;
  boost::asio::awaitable<void> UpdateSchemasAsync(
      std::span<domains::entities::Schema> schemas) override;
  boost::asio::awaitable<std::vector<domains::entities::Schema>> GetAsync(
      std::optional<shared::domains::entities::Get> get,
      domains::repositories::Database from) override;
  boost::asio::awaitable<std::vector<domains::entities::Schema>> GetByIdsAsync(
      std::vector<Uuid> ids, domains::repositories::Database from) override;

  // Checks a batch about to be stored: a definition id used by another
  // stored schema or by an earlier schema of the batch, and every "$ref"
  // text naming no stored schema, each give one detail; any detail raises a
  // BusinessException (code 1000) with all of them in order. A "$ref" that
  // is neither a string nor null throws InvalidOperationError.
  boost::asio::awaitable<void> ValidateUpsertSchemaThrowExceptionAsync(
      std::span<const domains::entities::Schema> schemas);

 private:
  domains::repositories::ISchemaRepository& repository_;
  const logging::Logger logger_;
  const std::array<shared::domains::entities::FieldType, 2> fields_;
};

}  // namespace quorvex::application::services
