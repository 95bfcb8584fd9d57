/*
 * Wires the health branch into the HTTP pipeline: a predicate built on HealthApi::InBranch selects
 * the requests, and a handler awaits AnswerAsync and copies its status, content type, no-cache
 * headers and body into the response.
 */
#include "api/health/health_endpoint.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

namespace quorvex::api::health {
namespace {

// The answer holds its own reference to `api`, so it needs nothing of the
// handler that started it.
boost::asio::awaitable<void> Answer(std::shared_ptr<const HealthApi> api,
                                    http::Context& context) {
  HealthAnswer answer = co_await api->AnswerAsync(context.request.path);
  context.response.status = answer.status;
  // An empty content type, as on the 404, sets no header.
  if (!answer.content_type.empty()) {
    context.response.headers.Set("Content-Type", answer.content_type);
  }
  if (answer.no_cache) {
    for (const auto& [name, value] : kNoCacheHeaders) {
      context.response.headers.Set(std::string(name), std::string(value));
    }
  }
  context.response.body = std::move(answer.body);
}

}  // namespace

http::Pipeline& HealthApiV1(http::Pipeline& app,
                            std::shared_ptr<const HealthApi> api) {
  return app.UseBranch(
      [](const http::Context& context) {
        return HealthApi::InBranch(context.request.path);
      },
      [api = std::move(api)](http::Context& context) {
        return Answer(api, context);
      });
}

}  // namespace quorvex::api::health
