#include "api/apis/apis.hpp"

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "api/apis/endpoint_runner.hpp"
#include "api/contracts/entity_definition_contracts.hpp"
#include "api/contracts/entity_instance_contracts.hpp"
#include "api/contracts/schema_contracts.hpp"
#include "api/doc/doc_endpoint.hpp"
#include "api/extensions/api_extensions.hpp"

namespace quorvex::api::apis {

namespace {

using boost::asio::awaitable;
using composition::RequestScope;
using detail::BodyRoute;
using detail::RunBodyRoute;
using extensions::GetResultAsync;
namespace schema = application::schema;
namespace entity_definition = application::entity_definition;
namespace entity_instance = application::entity_instance;

constexpr std::string_view kPolicy = "AnyAuth";

using CreateSchemasCommand =
    schema::commands::create_schemas::CreateSchemasCommand;
using UpdateSchemasCommand =
    schema::commands::update_schemas::UpdateSchemasCommand;
using GetSchemasQuery = schema::queries::get_schemas::GetSchemasQuery;
using CreateEntityDefinitionsCommand = entity_definition::commands::
    create_entity_definitions::CreateEntityDefinitionsCommand;
using UpdateEntityDefinitionsCommand = entity_definition::commands::
    update_entity_definitions::UpdateEntityDefinitionsCommand;
using GetEntityDefinitionsQuery = entity_definition::queries::
    get_entity_definitions::GetEntityDefinitionsQuery;
using CreateEntityInstancesCommand = entity_instance::commands::
    create_entity_instances::CreateEntityInstancesCommand;
using UpdateEntityInstancesCommand = entity_instance::commands::
    update_entity_instances::UpdateEntityInstancesCommand;
using GetEntityInstancesQuery =
    entity_instance::queries::get_entity_instances::GetEntityInstancesQuery;
using ExportMasterDatasQuery =
    entity_instance::queries::export_master_datas::ExportMasterDatasQuery;

// A query holding only the condition `field` eq `id`.
shared::models::Query IdCondition(std::string field, const Uuid& id) {
  shared::models::Query query;
  shared::models::Filter filter;
  filter.field = std::move(field);
  filter.operator_ = shared::models::ComparationOperator::kEq;
  filter.value = json::Value(id.ToString());
  query.filter = std::move(filter);
  return query;
}

// The calls behind binding: each resolves its handler (and validator) from
// the request's scope and takes the road of GetResultAsync with the route's
// success status.

awaitable<void> CreateSchemas(http::Context& context, const ApiContext& api,
                              RequestScope& scope, CreateSchemasCommand command,
                              std::string) {
  auto& handler = scope.create_schemas_handler();
  auto& validator = scope.create_schemas_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      201);
}

awaitable<void> UpdateSchemas(http::Context& context, const ApiContext& api,
                              RequestScope& scope, UpdateSchemasCommand command,
                              std::string) {
  auto& handler = scope.update_schemas_handler();
  auto& validator = scope.update_schemas_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      200);
}

awaitable<void> GetSchemas(http::Context& context, const ApiContext& api,
                           RequestScope& scope, GetSchemasQuery query,
                           std::string) {
  auto& handler = scope.get_schemas_handler();
  auto& validator = scope.get_schemas_validator();
  co_await GetResultAsync(
      context, api.results, query, validator,
      [&handler, &query] {
        return handler.HandleAsync(std::move(query), std::stop_token());
      },
      200);
}

// GET "/{id}": the segment is never read; the id is "schemaId".
awaitable<void> GetSchemaById(http::Context& context,
                              std::shared_ptr<const ApiContext> api) {
  try {
    const std::optional<Uuid> id =
        binding::BindRequiredQueryUuid(context, api->reporter, "schemaId");
    if (!id) {
      context.response.status = 400;
      co_return;
    }
    RequestScope scope(*api->provider, context.log_scope);
    auto& handler = scope.get_schemas_handler();
    auto& validator = scope.get_schemas_validator();
    GetSchemasQuery query;
    query.query = IdCondition("id", *id);
    co_await GetResultAsync(
        context, api->results, query, validator,
        [&handler, &query] {
          return handler.HandleAsync(std::move(query), std::stop_token());
        },
        200);
  } catch (const binding::BadRequestError& error) {
    detail::AnswerBadRequest(context, error);
  }
}

awaitable<void> CreateEntityDefinitions(http::Context& context,
                                        const ApiContext& api,
                                        RequestScope& scope,
                                        CreateEntityDefinitionsCommand command,
                                        std::string) {
  auto& handler = scope.create_entity_definitions_handler();
  auto& validator = scope.create_entity_definitions_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      201);
}

awaitable<void> UpdateEntityDefinitions(http::Context& context,
                                        const ApiContext& api,
                                        RequestScope& scope,
                                        UpdateEntityDefinitionsCommand command,
                                        std::string) {
  auto& handler = scope.update_entity_definitions_handler();
  auto& validator = scope.update_entity_definitions_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      200);
}

awaitable<void> GetEntityDefinitions(http::Context& context,
                                     const ApiContext& api, RequestScope& scope,
                                     GetEntityDefinitionsQuery query,
                                     std::string) {
  auto& handler = scope.get_entity_definitions_handler();
  auto& validator = scope.get_entity_definitions_validator();
  co_await GetResultAsync(
      context, api.results, query, validator,
      [&handler, &query] {
        return handler.HandleAsync(std::move(query), std::stop_token());
      },
      200);
}

// The slug comes from the route only and is set before validation.
awaitable<void> CreateEntityInstances(http::Context& context,
                                      const ApiContext& api,
                                      RequestScope& scope,
                                      CreateEntityInstancesCommand command,
                                      std::string slug) {
  command.slug = std::move(slug);
  auto& handler = scope.create_entity_instances_handler();
  auto& validator = scope.create_entity_instances_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      201);
}

awaitable<void> UpdateEntityInstances(http::Context& context,
                                      const ApiContext& api,
                                      RequestScope& scope,
                                      UpdateEntityInstancesCommand command,
                                      std::string slug) {
  command.slug = std::move(slug);
  auto& handler = scope.update_entity_instances_handler();
  auto& validator = scope.update_entity_instances_validator();
  co_await GetResultAsync(
      context, api.results, command, validator,
      [&handler, &command] {
        return handler.HandleAsync(std::move(command), std::stop_token());
      },
      201);
}

awaitable<void> GetEntityInstances(http::Context& context,
                                   const ApiContext& api, RequestScope& scope,
                                   GetEntityInstancesQuery query,
                                   std::string slug) {
  query.slug = std::move(slug);
  auto& handler = scope.get_entity_instances_handler();
  co_await GetResultAsync(
      context, api.results,
      [&handler, &query] {
        return handler.HandleAsync(std::move(query), std::stop_token());
      },
      200);
}

awaitable<void> ExportMasterDatas(http::Context& context, const ApiContext& api,
                                  RequestScope& scope,
                                  ExportMasterDatasQuery query,
                                  std::string slug) {
  query.slug = std::move(slug);
  auto& handler = scope.export_master_datas_handler();
  co_await GetResultAsync(
      context, api.results,
      [&handler, &query] {
        return handler.HandleAsync(std::move(query), std::stop_token());
      },
      200);
}

// GET "/get": one entity by "masterDataId", restricted to "versionId" when
// given. Every bad required value is reported before the 400.
awaitable<void> GetEntityInstanceById(http::Context& context,
                                      std::shared_ptr<const ApiContext> api) {
  try {
    const std::optional<std::string> slug =
        binding::BindRouteValue(context, api->reporter, "slug");
    const std::optional<Uuid> master_data_id =
        binding::BindRequiredQueryUuid(context, api->reporter, "masterDataId");
    const binding::OptionalUuid version_id =
        binding::BindOptionalQueryUuid(context, "versionId");
    if (!slug || !master_data_id || version_id.failed) {
      context.response.status = 400;
      co_return;
    }
    RequestScope scope(*api->provider, context.log_scope);
    auto& handler = scope.get_entity_instances_handler();
    GetEntityInstancesQuery query;
    query.slug = *slug;
    shared::models::Query conditions;
    conditions.and_.emplace();
    conditions.and_->push_back(IdCondition("id", *master_data_id));
    if (version_id.value) {
      conditions.and_->push_back(IdCondition("version", *version_id.value));
    }
    query.query = std::move(conditions);
    co_await GetResultAsync(
        context, api->results,
        [&handler, &query] {
          return handler.HandleAsync(std::move(query), std::stop_token());
        },
        201);
  } catch (const binding::BadRequestError& error) {
    detail::AnswerBadRequest(context, error);
  }
}

template <class Request>
http::RequestHandler BodyEndpoint(std::shared_ptr<const ApiContext> api,
                                  BodyRoute route,
                                  detail::BodyCall<Request> call) {
  return [api = std::move(api), route, call](http::Context& context) {
    return RunBodyRoute<Request>(context, api, route, call);
  };
}

http::RequestHandler QueryEndpoint(
    std::shared_ptr<const ApiContext> api,
    awaitable<void> (*endpoint)(http::Context&,
                                std::shared_ptr<const ApiContext>)) {
  return [api = std::move(api), endpoint](http::Context& context) {
    return endpoint(context, api);
  };
}

awaitable<
    std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
LoadDefinitions(http::Context& context, std::shared_ptr<const ApiContext> api) {
  RequestScope scope(*api->provider, context.log_scope);
  std::optional<shared::domains::entities::Get> all;
  co_return co_await scope.entity_definition_service().GetAsync(std::move(all));
}

}  // namespace

namespace detail {

void AnswerBadRequest(http::Context& context,
                      const binding::BadRequestError& error) {
  context.response.status = error.status();
  context.response.headers.Set("Content-Type", "text/plain; charset=utf-8");
  context.response.body = error.what();
}

}  // namespace detail

http::RouteGroup MapSchemaApiV1(http::Router& router,
                                std::shared_ptr<const ApiContext> api,
                                bool authentication) {
  http::RouteGroup group = router.Group("api/v1/schema");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost("/create",
                BodyEndpoint<CreateSchemasCommand>(
                    api, {"CreateSchemasCommand", "command"}, &CreateSchemas));
  group.MapPost("/update",
                BodyEndpoint<UpdateSchemasCommand>(
                    api, {"UpdateSchemasCommand", "command"}, &UpdateSchemas));
  group.MapGet("/{id}", QueryEndpoint(api, &GetSchemaById));
  group.MapPost("/get", BodyEndpoint<GetSchemasQuery>(
                            api, {"GetSchemasQuery", "query"}, &GetSchemas));
  return group;
}

http::RouteGroup MapEntityDefinitionApiV1(http::Router& router,
                                          std::shared_ptr<const ApiContext> api,
                                          bool authentication) {
  http::RouteGroup group = router.Group("api/v1/entity-definition");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost("/create",
                BodyEndpoint<CreateEntityDefinitionsCommand>(
                    api, {"CreateEntityDefinitionsCommand", "command"},
                    &CreateEntityDefinitions));
  group.MapPost("/update",
                BodyEndpoint<UpdateEntityDefinitionsCommand>(
                    api, {"UpdateEntityDefinitionsCommand", "command"},
                    &UpdateEntityDefinitions));
  group.MapPost("/get", BodyEndpoint<GetEntityDefinitionsQuery>(
                            api, {"GetEntityDefinitionsQuery", "query"},
                            &GetEntityDefinitions));
  return group;
}

http::RouteGroup MapMasterDataApiV1(http::Router& router,
                                    std::shared_ptr<const ApiContext> api,
                                    bool authentication) {
  http::RouteGroup group = router.Group("api/v1/{slug}");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost("/create",
                BodyEndpoint<CreateEntityInstancesCommand>(
                    api, {"CreateEntityInstancesCommand", "command", true},
                    &CreateEntityInstances));
  group.MapPost("/update",
                BodyEndpoint<UpdateEntityInstancesCommand>(
                    api, {"UpdateEntityInstancesCommand", "command", true},
                    &UpdateEntityInstances));
  group.MapGet("/get", QueryEndpoint(api, &GetEntityInstanceById));
  group.MapPost("/get", BodyEndpoint<GetEntityInstancesQuery>(
                            api, {"GetEntityInstancesQuery", "query", true},
                            &GetEntityInstances));
  group.MapPost("/export", BodyEndpoint<ExportMasterDatasQuery>(
                               api, {"ExportMasterDatasQuery", "query", true},
                               &ExportMasterDatas));
  return group;
}

void MapDocApiV1(http::Router& router, std::shared_ptr<const ApiContext> api) {
  doc::DocApiV1(router, [api = std::move(api)](http::Context& context) {
    return LoadDefinitions(context, api);
  });
}

void MapApis(http::Router& router, std::shared_ptr<const ApiContext> api,
             bool authentication) {
  MapDocApiV1(router, api);
  MapSchemaApiV1(router, api, authentication);
  MapEntityDefinitionApiV1(router, api, authentication);
  MapMasterDataApiV1(router, api, authentication);
}

}  // namespace quorvex::api::apis
