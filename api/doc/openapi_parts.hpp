#pragma once

#include <string>
#include <vector>

#include "platform/json/value.hpp"

namespace quorvex::api::doc {

// The reusable schemas and responses of the API document, each written
// anew on every call.

// The filter grammar of a query; "field" lists `fields` as examples, and
// "and"/"or" nest the grammar `depth` levels deep (no items at depth 0).
json::Value QueryOpenApiSchema(const std::vector<std::string>& fields,
                               int depth);
// Paging and ordering; a request names its cursor by one id, a response
// gives the current, next and previous ids.
json::Value MetaOpenApiSchema(bool for_request);
// The "400" and "500" responses: the error envelope.
json::Value ErrorOpenApiResponse();
// The stored records; "required" lists `required` when it is not empty, and
// the two timestamps are present only when asked for.
json::Value SchemaProperties(const std::vector<std::string>& required,
                             bool with_inserted_at, bool with_updated_at);
json::Value EntityDefinitionProperties(const std::vector<std::string>& required,
                                       bool with_inserted_at,
                                       bool with_updated_at);
json::Value EntityInstanceProperties(const std::vector<std::string>& required,
                                     bool with_inserted_at,
                                     bool with_updated_at);

// A response object: the empty description, then `schema` as
// "application/json" content.
json::Value JsonResponse(json::Value schema);

}  // namespace quorvex::api::doc
