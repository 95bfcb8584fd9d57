/*
 * Implements the three schema handlers. Create and update map the command to domain schemas, hand
 * that vector to the service, which fills ids and times in place, and map the same vector back
 * into the response. The get handler turns the request query into a repository query, reads from
 * the replica and builds paging meta from the first and last result ids. It also defines the
 * fields a schema query may filter on.
 */
#include "application/schemas/schema_handlers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "application/schemas/schema_validators.hpp"
#include "application/services/schema_service.hpp"
#include "shared/infrastructure/deferred_logging.hpp"
#include "shared/infrastructure/query/meta_response.hpp"
#include "shared/infrastructure/query/request_mapping.hpp"

namespace quorvex::application::schema {

namespace commands::create_schemas {

boost::asio::awaitable<CreateSchemasResponse> CreateSchemasHandler::HandleAsync(
    CreateSchemasCommand command, std::stop_token) {
  // Logged before the service call, so the line appears even when the create fails.
  logger_.Information("Schema created");
  std::vector<domains::entities::Schema> schemas =
      command.ToEntityDestination();
  co_await service_.CreateSchemasAsync(schemas);
  // Built from the vector after the service ran, so the response carries the generated ids and
  // creation times.
  co_return CreateSchemasResponse::ToEntityDestination(schemas);
}

}  // namespace commands::create_schemas

namespace commands::update_schemas {

boost::asio::awaitable<UpdateSchemasResponse>
UpdateSchemasCommandHandler::HandleAsync(UpdateSchemasCommand command,
                                         std::stop_token) {
  shared::infrastructure::extensions::LogInformation(logger_, [&command] {
    std::string text = "UpdateSchemas: ";
    for (std::size_t i = 0; i < command.schemas.size(); ++i) {
      if (i > 0) text += ", ";
      text += services::SchemaUriText(command.schemas[i].definition);
    }
    return text;
  });
  std::vector<domains::entities::Schema> schemas =
      command.ToEntityDestination();
  co_await service_.UpdateSchemasAsync(schemas);
  co_return UpdateSchemasResponse::ToEntityDestination(schemas);
}

}  // namespace commands::update_schemas

namespace queries::get_schemas {

boost::asio::awaitable<GetSchemasResponse> GetSchemasHandler::HandleAsync(
    GetSchemasQuery query, std::stop_token) {
  logger_.Information("Get schema");
  // The request's filter, ordering and paging become the repository query handed to the service.
  std::optional<shared::domains::entities::Get> get =
      shared::infrastructure::extensions::ToGetMapper(query);
  const std::vector<domains::entities::Schema> schemas =
      co_await service_.GetAsync(std::move(get),
                                 domains::repositories::Database::kReplica);
  // Both ids stay empty when nothing matched.
  std::optional<Uuid> first;
  std::optional<Uuid> last;
  if (!schemas.empty()) {
    first = schemas.front().id;
    last = schemas.back().id;
  }
  co_return GetSchemasResponse::ToEntityDestination(
      schemas, query.query,
      shared::infrastructure::extensions::ToMetaResponse(query.meta, first,
                                                         last, 10));
}

namespace {
// A function-local static is built once, on the first call, and the returned reference stays valid
// for every validator that uses it.
const shared::infrastructure::validators::AllowedFields& SchemaQueryFields() {
  using shared::infrastructure::validators::AllowedValueType;
  static const shared::infrastructure::validators::AllowedFields fields = {
      {"id", AllowedValueType::kUuid},
      {"definitionId", AllowedValueType::kString}};
  return fields;
}
}  // namespace

GetSchemasQueryValidator::GetSchemasQueryValidator()
    : GetQueryBaseValidator(SchemaQueryFields()) {}

}  // namespace queries::get_schemas
}  // namespace quorvex::application::schema
