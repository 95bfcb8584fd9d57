#pragma once

#include <boost/asio/awaitable.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "domain/repositories.hpp"
#include "domain/schema.hpp"
#include "platform/logging/logger.hpp"
#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/db_context.hpp"

namespace quorvex::infrastructure::repositories {

// Schemas in the table schema. Made per request scope; borrows the two
// contexts, which outlive it, and keeps nothing between calls. Writes run in
// one read-committed transaction on the main database; reads run without
// one, on the main database or the replica as the caller says.
class SchemaRepository final : public domains::repositories::ISchemaRepository {
 public:
  static constexpr std::string_view kCategory =
      "Quorvex.Infrastructure.Repositories.SchemaRepository";

  SchemaRepository(shared::infrastructure::database::MasterDbContext& master,
                   shared::infrastructure::database::ReplicaDbContext& replica,
                   logging::Logger logger);

  // Each schema's definition_id is stored in its canonical URI form (a text
  // that is no absolute URI throws std::invalid_argument before any SQL).
  boost::asio::awaitable<void> CreateSchemasAsync(
      std::span<domains::entities::Schema> schemas) override;
  boost::asio::awaitable<void> UpdateSchemasAsync(
      std::span<domains::entities::Schema> schemas) override;
  // Rows in the order the database returns them (pages of a previous-page
  // query turned round into ascending order). A stored definition_id that
  // is no absolute URI fails the read.
  boost::asio::awaitable<std::vector<domains::entities::Schema>> GetAsync(
      const shared::domains::entities::Get& get,
      domains::repositories::Database from) override;

 private:
  shared::infrastructure::database::MasterDbContext& master_;
  shared::infrastructure::database::ReplicaDbContext& replica_;
  logging::Logger logger_;
};

}  // namespace quorvex::infrastructure::repositories
