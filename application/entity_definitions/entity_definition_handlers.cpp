/*
 * Implements the three entity-definition handlers. Each converts its request into domain form,
 * awaits one service call and converts the result back. Create sends references to the service and
 * answers without update times. Update drops references and answers with update times. Get maps
 * the query, fetches shared definitions and builds the response's meta from the ids of the first
 * and last ones.
 */
#include "application/entity_definitions/entity_definition_handlers.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "shared/infrastructure/query/meta_response.hpp"
#include "shared/infrastructure/query/request_mapping.hpp"

namespace quorvex::application::entity_definition {

using domains::entities::EntityDefinition;

namespace commands::create_entity_definitions {

boost::asio::awaitable<CreateEntityDefinitionsResponse>
CreateEntityDefinitionsHandler::HandleAsync(
    CreateEntityDefinitionsCommand command, std::stop_token) {
  logger_.Information("Entity definitions creation started.");
  // The response is built from the definitions the service returns, not from the request, so its
  // fields reflect what was stored.
  const std::vector<EntityDefinition> stored =
      co_await service_.CreateEntityDefinitionsAsync(
          command.ToEntityDestination());
  co_return CreateEntityDefinitionsResponse::ToEntityDestination(stored);
}

}  // namespace commands::create_entity_definitions

namespace commands::update_entity_definitions {

boost::asio::awaitable<UpdateEntityDefinitionsResponse>
UpdateEntityDefinitionsHandler::HandleAsync(
    UpdateEntityDefinitionsCommand command, std::stop_token) {
  logger_.Information("Update entity definitions");
  const std::vector<EntityDefinition> updated =
      co_await service_.UpdateEntityDefinitionsAsync(
          command.ToEntityDestination());
  co_return UpdateEntityDefinitionsResponse::ToEntityDestination(updated);
}

}  // namespace commands::update_entity_definitions

namespace queries::get_entity_definitions {

boost::asio::awaitable<GetEntityDefinitionsResponse>
GetEntityDefinitionsHandler::HandleAsync(GetEntityDefinitionsQuery query,
                                         std::stop_token) {
  logger_.Information("Get Entity Definitions");
  // The mapping may give nothing; that result goes to the service unchanged.
  std::optional<shared::domains::entities::Get> get =
      shared::infrastructure::extensions::ToGetMapper(query);
  const std::vector<std::shared_ptr<const EntityDefinition>> definitions =
      co_await service_.GetAsync(std::move(get));
  // With no definitions both ids stay empty; with one definition, first and last are the same id.
  std::optional<Uuid> first;
  std::optional<Uuid> last;
  if (!definitions.empty()) {
    first = definitions.front()->id;
    last = definitions.back()->id;
  }
  // The request's query is echoed back in the response.
  co_return GetEntityDefinitionsResponse::ToEntityDestination(
      definitions, query.query,
      shared::infrastructure::extensions::ToMetaResponse(query.meta, first,
                                                         last, 10));
}

}  // namespace queries::get_entity_definitions
}  // namespace quorvex::application::entity_definition
