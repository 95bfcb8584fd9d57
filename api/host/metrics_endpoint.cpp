/*
 * Maps GET and HEAD "/metrics" on the router to a handler that answers 200 with the registry's
 * text content type and its current rendering. The handler holds the registry by reference.
 */
#include "api/host/metrics_endpoint.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace quorvex::api {

http::Endpoint& MapMetrics(http::Router& router,
                           const metrics::Registry& registry) {
  return router.Map(
      {"GET", "HEAD"}, "/metrics",
      [&registry](http::Context& context) -> boost::asio::awaitable<void> {
        context.response.status = 200;
        context.response.headers.Set("Content-Type",
                                     std::string(metrics::kTextContentType));
        context.response.body = registry.Render();
        co_return;
      });
}

}  // namespace quorvex::api
