/*
 * Declares the create, update and get schema handlers, each a final implementation of the command
 * or query handler interface for its request and response types. All three hold the same two
 * members, set once by the constructor.
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <stop_token>

#include "application/schemas/create_schemas.hpp"
#include "application/schemas/get_schemas.hpp"
#include "application/schemas/update_schemas.hpp"
#include "application/services/services.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/handlers.hpp"

// The handlers of the schema routes, one per request scope. Each borrows the
// service, which must outlive it, logs one line, calls one service
// operation and catches nothing.

namespace quorvex::application::schema::commands::create_schemas {

class CreateSchemasHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          CreateSchemasCommand, CreateSchemasResponse> {
 public:
  CreateSchemasHandler(services::ISchemaService& service,
                       logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  // The definition does not read the stop token.
  boost::asio::awaitable<CreateSchemasResponse> HandleAsync(
      CreateSchemasCommand command, std::stop_token token) override;

 private:
  // A reference member: the handler cannot be pointed at another service, and it has no copy
  // assignment.
  services::ISchemaService& service_;
  // Taken by value and moved in, then fixed for the handler's lifetime.
  const logging::Logger logger_;
};

}  // namespace quorvex::application::schema::commands::create_schemas

namespace quorvex::application::schema::commands::update_schemas {

class UpdateSchemasCommandHandler final
    : public shared::infrastructure::cqrs::ICommandHandler<
          UpdateSchemasCommand, UpdateSchemasResponse> {
 public:
  UpdateSchemasCommandHandler(services::ISchemaService& service,
                              logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  // Logs every uri of the command in one line before updating.
  boost::asio::awaitable<UpdateSchemasResponse> HandleAsync(
      UpdateSchemasCommand command, std::stop_token token) override;

 private:
  services::ISchemaService& service_;
  const logging::Logger logger_;
};

}  // namespace quorvex::application::schema::commands::update_schemas

namespace quorvex::application::schema::queries::get_schemas {

class GetSchemasHandler final
    : public shared::infrastructure::cqrs::IQueryHandler<GetSchemasQuery,
                                                         GetSchemasResponse> {
 public:
  // Same construction as the other two handlers: the service is borrowed and the logger moved in.
  GetSchemasHandler(services::ISchemaService& service, logging::Logger logger)
      : service_(service), logger_(std::move(logger)) {}

  // Reads the replica database.
  boost::asio::awaitable<GetSchemasResponse> HandleAsync(
      GetSchemasQuery query, std::stop_token token) override;

 private:
  // The service reference is shared with whatever else holds the service, so it must stay valid
  // for the handler's lifetime.
  services::ISchemaService& service_;
  const logging::Logger logger_;
};

}  // namespace quorvex::application::schema::queries::get_schemas
