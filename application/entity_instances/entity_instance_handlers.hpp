#pragma once

#include <boost/asio/awaitable.hpp>
#include <stop_token>

#include "application/entity_instances/create_entity_instances.hpp"
#include "application/entity_instances/get_entity_instances.hpp"
#include "application/entity_instances/update_entity_instances.hpp"
#include "application/services/entity_instance_service.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/handlers.hpp"

// The handlers of the instance routes. Each logs one line, maps the request,
// calls one service operation and maps its result; they catch nothing. Each
// borrows the service of its request scope, which must outlive it.
namespace quorvex::application::entity_instance {

namespace commands::create_entity_instances {

class CreateEntityInstancesCommandHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          CreateEntityInstancesCommand, CreateEntityInstancesResponse> {
 public:
  CreateEntityInstancesCommandHandler(services::IEntityInstanceService& service,
                                      logging::Logger logger);

  boost::asio::awaitable<CreateEntityInstancesResponse> HandleAsync(
      CreateEntityInstancesCommand command, std::stop_token token) override;

 private:
  services::IEntityInstanceService& service_;
  const logging::Logger logger_;
};

}  // namespace commands::create_entity_instances

namespace commands::update_entity_instances {

class UpdateEntityInstancesCommandHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          UpdateEntityInstancesCommand, UpdateEntityInstancesResponse> {
 public:
  UpdateEntityInstancesCommandHandler(services::IEntityInstanceService& service,
                                      logging::Logger logger);

  boost::asio::awaitable<UpdateEntityInstancesResponse> HandleAsync(
      UpdateEntityInstancesCommand command, std::stop_token token) override;

 private:
  services::IEntityInstanceService& service_;
  const logging::Logger logger_;
};

}  // namespace commands::update_entity_instances

namespace queries::get_entity_instances {

// The response meta shows limit 100 for a request without pagination,
// although the service reads at most 50 then.
class GetEntityInstancesQueryHandler final
    : public shared::infrastructure::cqrs::IQueryHandler<
          GetEntityInstancesQuery, GetEntityInstancesResponse> {
 public:
  GetEntityInstancesQueryHandler(services::IEntityInstanceService& service,
                                 logging::Logger logger);

  boost::asio::awaitable<GetEntityInstancesResponse> HandleAsync(
      GetEntityInstancesQuery query, std::stop_token token) override;

 private:
  services::IEntityInstanceService& service_;
  const logging::Logger logger_;
};

}  // namespace queries::get_entity_instances
}  // namespace quorvex::application::entity_instance
