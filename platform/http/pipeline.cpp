/*
 * Runs a request through a chain of middlewares by index. Invoke starts at 0, and each middleware
 * receives a Next holding the pipeline and the following index, whose call re-enters InvokeAt.
 * Past the last middleware the terminal handler runs, or the status is set to 404 when there is
 * none. RoutingHandler builds a terminal that matches routes, checks policies through the
 * authenticator and calls the endpoint's handler.
 */
#include "platform/http/pipeline.hpp"

#include <utility>

namespace quorvex::http {

namespace {

std::string JoinMethods(const std::vector<std::string>& methods) {
  std::string joined;
  for (const std::string& m : methods) {
    if (!joined.empty()) joined += ", ";
    joined += m;
  }
  return joined;
}

}  // namespace

boost::asio::awaitable<void> Next::operator()(Context& context) const {
  // Next carries only the index, so calling it twice runs the rest of the chain twice.
  return pipeline_->InvokeAt(index_, context);
}

Pipeline& Pipeline::Use(Middleware middleware) {
  middlewares_.push_back(std::move(middleware));
  return *this;
}

Pipeline& Pipeline::UseBranch(std::function<bool(const Context&)> predicate,
                              RequestHandler branch) {
  // For matching requests the branch replaces the rest of this pipeline, and next is not called.
  return Use([predicate = std::move(predicate), branch = std::move(branch)](
                 Context& context, Next next) -> boost::asio::awaitable<void> {
    if (predicate(context)) {
      co_await branch(context);
    } else {
      co_await next(context);
    }
  });
}

Pipeline& Pipeline::Run(RequestHandler terminal) {
  terminal_ = std::move(terminal);
  return *this;
}

boost::asio::awaitable<void> Pipeline::Invoke(Context& context) const {
  return InvokeAt(0, context);
}

boost::asio::awaitable<void> Pipeline::InvokeAt(std::size_t index,
                                                Context& context) const {
  if (index < middlewares_.size()) {
    // The middleware at index + 1 runs only if this middleware calls next.
    co_await middlewares_[index](context, Next(this, index + 1));
  } else if (terminal_) {
    co_await terminal_(context);
  } else {
    context.response.status = 404;
  }
}

RequestHandler Pipeline::AsHandler() const {
  // Captures this, so the handler must not be called after the pipeline is destroyed.
  return [this](Context& context) { return Invoke(context); };
}

RequestHandler RoutingHandler(const Router& router,
                              Authenticator authenticate) {
  // The router is captured by reference and must outlive the returned handler.
  return [&router, authenticate = std::move(authenticate)](
             Context& context) -> boost::asio::awaitable<void> {
    RouteMatch match =
        router.Match(context.request.method, context.request.path);
    switch (match.kind) {
      case RouteMatch::Kind::kNotFound:
        context.response.status = 404;
        co_return;
      case RouteMatch::Kind::kMethodNotAllowed:
        context.response.status = 405;
        context.response.headers.Set("Allow", JoinMethods(match.allowed));
        co_return;
      case RouteMatch::Kind::kFound:
        break;
    }
    context.endpoint = match.endpoint;
    // The endpoint and route values are stored before authentication, so the authenticator can
    // read them.
    context.route_values = std::move(match.values);
    if (const auto policy = match.endpoint->RequiredPolicy()) {
      const bool allowed =
          authenticate ? co_await authenticate(context, *policy) : false;
      if (!allowed) {
        context.response.status = 401;
        // Clearing the body discards anything the authenticator wrote into it.
        context.response.body.clear();
        co_return;
      }
    }
    co_await match.endpoint->handler()(context);
  };
}

}  // namespace quorvex::http
