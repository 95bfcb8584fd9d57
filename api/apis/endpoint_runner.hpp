#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/apis/api_context.hpp"
#include "api/binding/request_binding.hpp"
#include "api/composition/request_scope.hpp"
#include "platform/http/context.hpp"

namespace quorvex::api::apis::detail {

// Answers a bad request raised by binding (bad requests throw in the
// "Development" web host): its status and its message as text.
void AnswerBadRequest(http::Context& context,
                      const binding::BadRequestError& error);

// The binding plan of a route with a JSON body.
struct BodyRoute {
  std::string_view type_word;       // the record's name in binding events
  std::string_view parameter_name;  // "command" or "query"
  bool slug = false;                // the route value "slug" comes first
};

// The endpoint behind binding: gets the request's scope, the bound record
// and the route's slug ("" without one).
template <class Request>
using BodyCall = boost::asio::awaitable<void> (*)(http::Context&,
                                                  const ApiContext&,
                                                  composition::RequestScope&,
                                                  Request, std::string);

// Binds the slug (when the route has one) and the body, then opens the
// request scope and runs `call`. A failed binding answers with its status
// and an empty body; the scope is not opened for a body that fails.
template <class Request>
boost::asio::awaitable<void> RunBodyRoute(http::Context& context,
                                          std::shared_ptr<const ApiContext> api,
                                          BodyRoute route,
                                          BodyCall<Request> call) {
  try {
    std::optional<std::string> slug;
    bool failed = false;
    if (route.slug) {
      slug = binding::BindRouteValue(context, api->reporter, "slug");
      failed = !slug;
    }
    binding::BodyResult<Request> body =
        co_await binding::TryResolveBodyAsync<Request>(context, api->reporter,
                                                       false, route.type_word,
                                                       route.parameter_name);
    if (!body.success) co_return;
    if (failed) {
      context.response.status = 400;
      co_return;
    }
    composition::RequestScope scope(*api->provider, context.log_scope);
    std::string slug_text = slug.value_or(std::string());
    co_await call(context, *api, scope, std::move(*body.value),
                  std::move(slug_text));
  } catch (const binding::BadRequestError& error) {
    AnswerBadRequest(context, error);
  }
}

}  // namespace quorvex::api::apis::detail
