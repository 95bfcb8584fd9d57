/*
 * Registers the service's HTTP routes. Each of the three mappers opens a route group under a fixed
 * prefix and, when authentication is on, makes the group require the "AnyAuth" policy. It then
 * attaches endpoints built by BodyEndpoint or QueryEndpoint, which bind a record, validate it
 * where a validator member is named, and call the handler type from a request scope. Every
 * endpoint closure captures its own copy of the shared_ptr to one ApiContext, so the context lives
 * as long as any route does. The two GET routes build their records with the binder functions
 * here, which turn query-string UUIDs into filter queries. "/doc" gets a loader that asks the
 * entity definition service for definitions on each request.
 */
#include "api/apis/apis.hpp"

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
using composition::Validators;
namespace schema = application::schema;
namespace entity_definition = application::entity_definition;
namespace entity_instance = application::entity_instance;

// The only authorization policy name used here. It is converted to std::string at each
// RequireAuthorization call, because the constant is a string_view.
constexpr std::string_view kPolicy = "AnyAuth";

using CreateSchemasHandler =
    schema::commands::create_schemas::CreateSchemasHandler;
using UpdateSchemasCommandHandler =
    schema::commands::update_schemas::UpdateSchemasCommandHandler;
using GetSchemasHandler = schema::queries::get_schemas::GetSchemasHandler;
using GetSchemasQuery = schema::queries::get_schemas::GetSchemasQuery;
using CreateEntityDefinitionsHandler = entity_definition::commands::
    create_entity_definitions::CreateEntityDefinitionsHandler;
using UpdateEntityDefinitionsHandler = entity_definition::commands::
    update_entity_definitions::UpdateEntityDefinitionsHandler;
using GetEntityDefinitionsHandler = entity_definition::queries::
    get_entity_definitions::GetEntityDefinitionsHandler;
using CreateEntityInstancesCommandHandler = entity_instance::commands::
    create_entity_instances::CreateEntityInstancesCommandHandler;
using UpdateEntityInstancesCommandHandler = entity_instance::commands::
    update_entity_instances::UpdateEntityInstancesCommandHandler;
using GetEntityInstancesQueryHandler = entity_instance::queries::
    get_entity_instances::GetEntityInstancesQueryHandler;
using GetEntityInstancesQuery =
    entity_instance::queries::get_entity_instances::GetEntityInstancesQuery;
using ExportMasterDatasQueryHandler = entity_instance::queries::
    export_master_datas::ExportMasterDatasQueryHandler;

// A query holding only the condition `field` eq `id`.
shared::models::Query IdCondition(std::string field, const Uuid& id) {
  // The id goes in as its textual form wrapped in a JSON string value, so the filter compares
  // against the UUID's string. The result is one Filter, not an and-list; callers that need
  // several conditions push such queries into `and_`.
  shared::models::Query query;
  shared::models::Filter filter;
  filter.field = std::move(field);
  filter.operator_ = shared::models::ComparationOperator::kEq;
  filter.value = json::Value(id.ToString());
  query.filter = std::move(filter);
  return query;
}

// GET "/{id}": the segment is never read; the id is "schemaId".
std::optional<GetSchemasQuery> BindSchemaById(http::Context& context,
                                              const ApiContext& api) {
  // A missing or unparsable "schemaId" is reported through api.reporter. The empty result then
  // makes RunQueryRoute answer 400 without opening a request scope.
  const std::optional<Uuid> id =
      binding::BindRequiredQueryUuid(context, api.reporter, "schemaId");
  if (!id) return std::nullopt;
  GetSchemasQuery query;
  query.query = IdCondition("id", *id);
  return query;
}

// GET "/get": one entity by "masterDataId", restricted to "versionId" when
// given. Every bad required value is reported before the 400.
std::optional<GetEntityInstancesQuery> BindEntityInstanceById(
    http::Context& context, const ApiContext& api) {
  const std::optional<std::string> slug =
      binding::BindRouteValue(context, api.reporter, "slug");
  const std::optional<Uuid> master_data_id =
      binding::BindRequiredQueryUuid(context, api.reporter, "masterDataId");
  // An absent "versionId" leaves `value` empty without failing; `failed` marks one that was given
  // but did not bind. Binding it before the check lets all three values be reported in one pass.
  const binding::OptionalUuid version_id =
      binding::BindOptionalQueryUuid(context, "versionId");
  if (!slug || !master_data_id || version_id.failed) return std::nullopt;
  GetEntityInstancesQuery query;
  query.slug = *slug;
  shared::models::Query conditions;
  // `and_` is created even for a single condition, so the query is always an and-list. Example:
  // masterDataId X alone gives [id eq X]; adding versionId V gives [id eq X, version eq V].
  conditions.and_.emplace();
  conditions.and_->push_back(IdCondition("id", *master_data_id));
  if (version_id.value) {
    conditions.and_->push_back(IdCondition("version", *version_id.value));
  }
  query.query = std::move(conditions);
  return query;
}

// Takes the context by shared_ptr value, so the coroutine keeps it alive across its suspension. It
// opens its own RequestScope per call and passes GetAsync an empty optional Get.
awaitable<
    std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>
LoadDefinitions(http::Context& context, std::shared_ptr<const ApiContext> api) {
  RequestScope scope(*api->provider, context.log_scope);
  std::optional<shared::domains::entities::Get> all;
  co_return co_await scope.entity_definition_service().GetAsync(std::move(all));
}

}  // namespace

namespace detail {

// Writes the status the error carries and its message as plain UTF-8 text. The catch blocks of
// both RunBodyRoute and RunQueryRoute use it.
void AnswerBadRequest(http::Context& context,
                      const binding::BadRequestError& error) {
  context.response.status = error.status();
  context.response.headers.Set("Content-Type", "text/plain; charset=utf-8");
  context.response.body = error.what();
}

}  // namespace detail

// GET "/{id}" and POST "/get" share GetSchemasHandler and its validator; they differ only in how
// the record is bound, from the query string or from the JSON body.
http::RouteGroup MapSchemaApiV1(http::Router& router,
                                std::shared_ptr<const ApiContext> api,
                                bool authentication) {
  http::RouteGroup group = router.Group("api/v1/schema");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost("/create",
                BodyEndpoint<CreateSchemasHandler, &Validators::create_schemas>(
                    api, {"CreateSchemasCommand", "command"}, 201));
  group.MapPost(
      "/update",
      BodyEndpoint<UpdateSchemasCommandHandler, &Validators::update_schemas>(
          api, {"UpdateSchemasCommand", "command"}, 200));
  group.MapGet("/{id}",
               QueryEndpoint<GetSchemasHandler, &Validators::get_schemas>(
                   api, &BindSchemaById, 200));
  group.MapPost("/get",
                BodyEndpoint<GetSchemasHandler, &Validators::get_schemas>(
                    api, {"GetSchemasQuery", "query"}, 200));
  return group;
}

http::RouteGroup MapEntityDefinitionApiV1(http::Router& router,
                                          std::shared_ptr<const ApiContext> api,
                                          bool authentication) {
  http::RouteGroup group = router.Group("api/v1/entity-definition");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost("/create",
                BodyEndpoint<CreateEntityDefinitionsHandler,
                             &Validators::create_entity_definitions>(
                    api, {"CreateEntityDefinitionsCommand", "command"}, 201));
  group.MapPost("/update",
                BodyEndpoint<UpdateEntityDefinitionsHandler,
                             &Validators::update_entity_definitions>(
                    api, {"UpdateEntityDefinitionsCommand", "command"}, 200));
  group.MapPost("/get", BodyEndpoint<GetEntityDefinitionsHandler,
                                     &Validators::get_entity_definitions>(
                            api, {"GetEntityDefinitionsQuery", "query"}, 200));
  return group;
}

// The slug comes from the route only and is set before validation.
http::RouteGroup MapMasterDataApiV1(http::Router& router,
                                    std::shared_ptr<const ApiContext> api,
                                    bool authentication) {
  // The "{slug}" segment is bound inside each endpoint. The `true` in each BodyRoute makes
  // RunBodyRoute read it before the body and set it on the record.
  http::RouteGroup group = router.Group("api/v1/{slug}");
  if (authentication) group.RequireAuthorization(std::string(kPolicy));
  group.MapPost(
      "/create",
      BodyEndpoint<CreateEntityInstancesCommandHandler,
                   &Validators::create_entity_instances>(
          api, {"CreateEntityInstancesCommand", "command", true}, 201));
  group.MapPost(
      "/update",
      BodyEndpoint<UpdateEntityInstancesCommandHandler,
                   &Validators::update_entity_instances>(
          api, {"UpdateEntityInstancesCommand", "command", true}, 201));
  // No validator argument is given for this route, for POST "/get" or for "/export". kValidator
  // therefore defaults to nullptr, and Answer calls GetResultAsync without a validation step.
  group.MapGet("/get", QueryEndpoint<GetEntityInstancesQueryHandler>(
                           api, &BindEntityInstanceById, 201));
  group.MapPost("/get",
                BodyEndpoint<GetEntityInstancesQueryHandler>(
                    api, {"GetEntityInstancesQuery", "query", true}, 200));
  group.MapPost("/export",
                BodyEndpoint<ExportMasterDatasQueryHandler>(
                    api, {"ExportMasterDatasQuery", "query", true}, 200));
  return group;
}

void MapDocApiV1(http::Router& router, std::shared_ptr<const ApiContext> api) {
  // The lambda owns a moved-in reference to the context, so the doc endpoint keeps it alive
  // independently of the other groups.
  doc::DocApiV1(router, [api = std::move(api)](http::Context& context) {
    return LoadDefinitions(context, api);
  });
}

// Each mapper gets its own copy of `api`, which adds one reference per group. "/doc" receives no
// authentication flag, so it is mapped without a policy.
void MapApis(http::Router& router, std::shared_ptr<const ApiContext> api,
             bool authentication) {
  MapDocApiV1(router, api);
  MapSchemaApiV1(router, api, authentication);
  MapEntityDefinitionApiV1(router, api, authentication);
  MapMasterDataApiV1(router, api, authentication);
}

}  // namespace quorvex::api::apis
