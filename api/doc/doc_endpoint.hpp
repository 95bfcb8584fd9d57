#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "domain/entity_definition.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace quorvex::api::doc {

// Reads every stored entity definition for one request (the
// entity-definition service's query without conditions, from the request's
// own scope). Each definition is read once per call, whatever its
// references.
using DefinitionsLoader = std::function<boost::asio::awaitable<
    std::vector<std::shared_ptr<const domains::entities::EntityDefinition>>>(
    http::Context&)>;

// Maps GET "/doc" on `router`, outside every protected group: the API
// document built anew from what `load` reads, 200 "application/json". A
// failure of `load` or of the writing leaves the handler, so the server
// answers it as an internal error; nothing is kept between requests.
http::Endpoint& DocApiV1(http::Router& router, DefinitionsLoader load);

}  // namespace quorvex::api::doc
