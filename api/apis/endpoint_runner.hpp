#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/apis/api_context.hpp"
#include "api/binding/request_binding.hpp"
#include "api/composition/request_scope.hpp"
#include "api/extensions/api_extensions.hpp"
#include "platform/http/context.hpp"
#include "platform/http/router.hpp"

namespace quorvex::api::apis::detail {

// Answers a bad request raised by binding (bad requests throw in the
// "Development" web host): its status and its message as text.
void AnswerBadRequest(http::Context& context,
                      const binding::BadRequestError& error);

// The binding plan of a route with a JSON body.
struct BodyRoute {
  std::string_view type_word;       // the record's name in binding events
  std::string_view parameter_name;  // "command" or "query"
  bool slug = false;  // the route value "slug" comes first and is set on the
                      // record before validation
};

// The record a handler takes: the first parameter of its HandleAsync.
template <class Method>
struct HandledRecord;
template <class Handler, class Response, class Request>
struct HandledRecord<boost::asio::awaitable<Response> (Handler::*)(
    Request, std::stop_token)> {
  using type = Request;
};
template <class Handler>
using RequestOf = typename HandledRecord<decltype(&Handler::HandleAsync)>::type;

// The validator of a route: a member of the process's validators, or
// nullptr for a route without one.
template <auto kValidator>
inline constexpr bool kValidates =
    !std::is_null_pointer_v<std::remove_cv_t<decltype(kValidator)>>;

// Opens the request's scope, takes the handler of type Handler from it and
// takes the road of GetResultAsync with `request`, the validator where the
// route has one, and `status`. The handler is called with an empty
// cancellation token.
template <class Handler, auto kValidator>
boost::asio::awaitable<void> Answer(http::Context& context,
                                    const ApiContext& api,
                                    RequestOf<Handler> request, int status) {
  composition::RequestScope scope(*api.provider, context.log_scope);
  Handler& handler = scope.handler<Handler>();
  auto call = [&handler, &request] {
    return handler.HandleAsync(std::move(request), std::stop_token());
  };
  if constexpr (kValidates<kValidator>) {
    co_await extensions::GetResultAsync(context, api.results, request,
                                        api.provider->validators().*kValidator,
                                        call, status);
  } else {
    co_await extensions::GetResultAsync(context, api.results, call, status);
  }
}

// Binds the slug (when the route has one) and the body, sets the slug on the
// record, then answers. A failed binding answers with its status and an
// empty body; the scope is not opened for a body that fails.
template <class Handler, auto kValidator>
boost::asio::awaitable<void> RunBodyRoute(http::Context& context,
                                          std::shared_ptr<const ApiContext> api,
                                          BodyRoute route, int status) {
  using Request = RequestOf<Handler>;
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
    if constexpr (requires(Request & record) { record.slug = std::string(); }) {
      if (route.slug) body.value->slug = std::move(*slug);
    }
    co_await Answer<Handler, kValidator>(context, *api, std::move(*body.value),
                                         status);
  } catch (const binding::BadRequestError& error) {
    AnswerBadRequest(context, error);
  }
}

// Builds the record of a route without a body from the route and query
// values; nothing when a required value is bad (each is reported).
template <class Request>
using QueryBinder = std::optional<Request> (*)(http::Context&,
                                               const ApiContext&);

// Binds with `bind`, then answers; a failed binding answers 400 with an
// empty body and the scope is not opened.
template <class Handler, auto kValidator>
boost::asio::awaitable<void> RunQueryRoute(
    http::Context& context, std::shared_ptr<const ApiContext> api,
    QueryBinder<RequestOf<Handler>> bind, int status) {
  try {
    std::optional<RequestOf<Handler>> request = bind(context, *api);
    if (!request) {
      context.response.status = 400;
      co_return;
    }
    co_await Answer<Handler, kValidator>(context, *api, std::move(*request),
                                         status);
  } catch (const binding::BadRequestError& error) {
    AnswerBadRequest(context, error);
  }
}

}  // namespace quorvex::api::apis::detail

namespace quorvex::api::apis {

// The endpoint of a route with a JSON body: binds the record Handler takes
// by `route`, validates it with `kValidator` of the process's validators
// (nullptr: none), calls Handler from the request's scope and answers with
// its response and `status`.
template <class Handler, auto kValidator = nullptr>
http::RequestHandler BodyEndpoint(std::shared_ptr<const ApiContext> api,
                                  detail::BodyRoute route, int status) {
  return [api = std::move(api), route, status](http::Context& context) {
    return detail::RunBodyRoute<Handler, kValidator>(context, api, route,
                                                     status);
  };
}

// As BodyEndpoint, for a route whose record `bind` builds from the route and
// query values.
template <class Handler, auto kValidator = nullptr>
http::RequestHandler QueryEndpoint(
    std::shared_ptr<const ApiContext> api,
    detail::QueryBinder<detail::RequestOf<Handler>> bind, int status) {
  return [api = std::move(api), bind, status](http::Context& context) {
    return detail::RunQueryRoute<Handler, kValidator>(context, api, bind,
                                                      status);
  };
}

}  // namespace quorvex::api::apis
