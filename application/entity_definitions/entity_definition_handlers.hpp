/*
 * Declares the create, update and get handlers of entity definitions as final implementations of
 * the command and query handler interfaces, each bound to its own request and response types. All
 * three keep the same two members, a service reference and their own logger, and define
 * HandleAsync in the matching source file.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <stop_token>

#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/get_entity_definitions.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "application/services/services.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/handlers.hpp"

// The handlers of the entity-definition routes, one per request scope. Each
// borrows the service, which must outlive it, logs one line, calls one
// service operation and catches nothing.

namespace quorvex::application::entity_definition::commands::
    create_entity_definitions {

class CreateEntityDefinitionsHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          CreateEntityDefinitionsCommand, CreateEntityDefinitionsResponse> {
 public:
  // The logger is taken by value and moved in, so each handler keeps its own copy; the service is
  // only referenced.
  CreateEntityDefinitionsHandler(services::IEntityDefinitionService& service,
                                 logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  boost::asio::awaitable<CreateEntityDefinitionsResponse> HandleAsync(
      CreateEntityDefinitionsCommand command, std::stop_token token) override;

 private:
  // A reference member also makes the handler non-assignable.
  services::IEntityDefinitionService& service_;
  const logging::Logger logger_;
};

}  // namespace
   // quorvex::application::entity_definition::commands::create_entity_definitions

namespace quorvex::application::entity_definition::commands::
    update_entity_definitions {

// Same shape as the create handler, but its conversions drop references on the way in and keep
// update times on the way out.
class UpdateEntityDefinitionsHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          UpdateEntityDefinitionsCommand, UpdateEntityDefinitionsResponse> {
 public:
  UpdateEntityDefinitionsHandler(services::IEntityDefinitionService& service,
                                 logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  boost::asio::awaitable<UpdateEntityDefinitionsResponse> HandleAsync(
      UpdateEntityDefinitionsCommand command, std::stop_token token) override;

 private:
  services::IEntityDefinitionService& service_;
  const logging::Logger logger_;
};

}  // namespace
   // quorvex::application::entity_definition::commands::update_entity_definitions

namespace quorvex::application::entity_definition::queries::
    get_entity_definitions {

// The only query handler here; its response carries the query and meta as well as the definitions.
class GetEntityDefinitionsHandler final
    : public shared::infrastructure::cqrs::IQueryHandler<
          GetEntityDefinitionsQuery, GetEntityDefinitionsResponse> {
 public:
  GetEntityDefinitionsHandler(services::IEntityDefinitionService& service,
                              logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  boost::asio::awaitable<GetEntityDefinitionsResponse> HandleAsync(
      GetEntityDefinitionsQuery query, std::stop_token token) override;

 private:
  services::IEntityDefinitionService& service_;
  const logging::Logger logger_;
};

}  // namespace
   // quorvex::application::entity_definition::queries::get_entity_definitions
