#include "api/doc/doc_endpoint.hpp"

#include <utility>

#include "api/doc/doc_api.hpp"

namespace quorvex::api::doc {
namespace {

// Holds its own copy of the loader, so it needs nothing of the handler that
// started it.
boost::asio::awaitable<void> Answer(DefinitionsLoader load,
                                    http::Context& context) {
  const auto definitions = co_await load(context);
  context.response.body = WriteOpenApiDocument(definitions);
  context.response.status = 200;
  context.response.headers.Set("Content-Type", "application/json");
}

}  // namespace

http::Endpoint& DocApiV1(http::Router& router, DefinitionsLoader load) {
  return router.MapGet("/doc",
                       [load = std::move(load)](http::Context& context) {
                         return Answer(load, context);
                       });
}

}  // namespace quorvex::api::doc
