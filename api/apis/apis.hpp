#pragma once

#include <memory>

#include "api/apis/api_context.hpp"
#include "platform/http/router.hpp"

// The route groups of the service and "/doc". Each group requires the
// policy "AnyAuth" on all its endpoints when authentication is enabled.
namespace quorvex::api::apis {

// "api/v1/schema": POST "/create" (201), "/update" (200), GET "/{id}" (200,
// the id from the query-string value "schemaId"), POST "/get" (200).
http::RouteGroup MapSchemaApiV1(http::Router& router,
                                std::shared_ptr<const ApiContext> api,
                                bool authentication);
// "api/v1/entity-definition": POST "/create" (201), "/update" (200), "/get"
// (200).
http::RouteGroup MapEntityDefinitionApiV1(http::Router& router,
                                          std::shared_ptr<const ApiContext> api,
                                          bool authentication);
// "api/v1/{slug}": POST "/create" (201), "/update" (201), GET "/get" (201,
// from "masterDataId" and the optional "versionId"), POST "/get" (200),
// POST "/export" (200).
http::RouteGroup MapMasterDataApiV1(http::Router& router,
                                    std::shared_ptr<const ApiContext> api,
                                    bool authentication);

// GET "/doc" over the stored entity definitions, open to everyone.
void MapDocApiV1(http::Router& router, std::shared_ptr<const ApiContext> api);

// Everything above in the host's order: "/doc", then the schema,
// entity-definition and entity-instance groups.
void MapApis(http::Router& router, std::shared_ptr<const ApiContext> api,
             bool authentication);

}  // namespace quorvex::api::apis
