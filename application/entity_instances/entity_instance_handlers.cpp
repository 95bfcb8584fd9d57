/*
 * Coroutine handlers for creating, updating and reading entity instances. Each one maps the
 * incoming record to domain instances or a Get spec, awaits one call on the borrowed service, and
 * maps the result back. Exceptions from mapping or from the service pass straight to the caller.
 * The read handler also builds the response meta from the first and last returned ids.
 */
#include "application/entity_instances/entity_instance_handlers.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "shared/infrastructure/query/meta_response.hpp"
#include "shared/infrastructure/query/request_mapping.hpp"

namespace quorvex::application::entity_instance {

using boost::asio::awaitable;
using domains::entities::EntityInstance;

namespace commands::create_entity_instances {

CreateEntityInstancesCommandHandler::CreateEntityInstancesCommandHandler(
    services::IEntityInstanceService& service, logging::Logger logger)
    : service_(service), logger_(std::move(logger)) {}

awaitable<CreateEntityInstancesResponse>
CreateEntityInstancesCommandHandler::HandleAsync(
    CreateEntityInstancesCommand command, std::stop_token) {
  logger_.Debug("Handling CreateMasterDataCommand for schema slug: {Slug}",
                command.slug);
  // This throws std::invalid_argument before any service call when the list or one of its elements
  // is absent.
  std::vector<EntityInstance> instances = command.ToEntityDestination();
  const std::vector<EntityInstance> stored =
      co_await service_.CreateEntityInstancesAsync(instances);
  // The response is built from what the service returned rather than from the input, so stored ids
  // and times reach the caller.
  co_return CreateEntityInstancesResponse::ToEntityDestination(stored);
}

}  // namespace commands::create_entity_instances

namespace commands::update_entity_instances {

UpdateEntityInstancesCommandHandler::UpdateEntityInstancesCommandHandler(
    services::IEntityInstanceService& service, logging::Logger logger)
    : service_(service), logger_(std::move(logger)) {}

awaitable<UpdateEntityInstancesResponse>
UpdateEntityInstancesCommandHandler::HandleAsync(
    UpdateEntityInstancesCommand command, std::stop_token) {
  logger_.Information(
      "Handling CreateMasterDataCommand for entity: {EntityName}",
      command.slug);
  // Update maps with the same rules as create, so an absent list or element throws here too.
  std::vector<EntityInstance> instances = command.ToEntityDestination();
  const std::vector<EntityInstance> stored =
      co_await service_.UpdateEntityInstancesAsync(instances);
  co_return UpdateEntityInstancesResponse::ToEntityDestination(stored);
}

}  // namespace commands::update_entity_instances

namespace queries::get_entity_instances {

// The limit the response shows for a request without pagination.
constexpr std::int32_t kDefaultResponseLimit = 100;

GetEntityInstancesQueryHandler::GetEntityInstancesQueryHandler(
    services::IEntityInstanceService& service, logging::Logger logger)
    : service_(service), logger_(std::move(logger)) {}

awaitable<GetEntityInstancesResponse>
GetEntityInstancesQueryHandler::HandleAsync(GetEntityInstancesQuery query,
                                            std::stop_token) {
  logger_.Debug("Get entity from schema slug: {slug}", query.slug);
  // The query's filter and pagination become a Get spec, which the service reads together with the
  // slug.
  shared::domains::entities::Get get =
      shared::infrastructure::extensions::ToGetMapper(query);
  std::vector<EntityInstance> instances =
      co_await service_.GetAsync(get, query.slug);
  // Both ids stay empty when no instance is returned. Otherwise they hold the ids of the first and
  // last instance in the order the service returned them.
  std::optional<Uuid> first;
  std::optional<Uuid> last;
  if (!instances.empty()) {
    first = instances.front().id;
    last = instances.back().id;
  }
  // The request meta, the two ids and the default limit of 100 are combined into the meta that the
  // response shows.
  shared::models::MetaResponse meta =
      shared::infrastructure::extensions::ToMetaResponse(
          query.meta, first, last, kDefaultResponseLimit);
  // The instances are moved in so that their payloads are moved, not copied. The query is moved
  // into the response so it echoes the request's filter tree.
  co_return GetEntityInstancesResponse::ToEntityDestination(
      std::move(instances), std::move(query.query), std::move(meta));
}

}  // namespace queries::get_entity_instances
}  // namespace quorvex::application::entity_instance
