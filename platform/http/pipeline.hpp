#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/handler.hpp"
#include "platform/http/router.hpp"

namespace quorvex::http {

class Pipeline;

// The rest of the pipeline after a middleware. Cheap to copy; valid while
// its pipeline lives.
class Next {
 public:
  boost::asio::awaitable<void> operator()(Context& context) const;

 private:
  friend class Pipeline;
  Next(const Pipeline* pipeline, std::size_t index)
      : pipeline_(pipeline), index_(index) {}

  const Pipeline* pipeline_;
  std::size_t index_;
};

// A step around the rest of the pipeline: it may work before and after
// calling `next`, or answer by itself without calling it.
using Middleware =
    std::function<boost::asio::awaitable<void>(Context&, Next next)>;

// An ordered chain of middlewares ending in one handler. Built once before
// the server starts, then only read: one pipeline serves every request
// concurrently, so middlewares keep per-request state in the context only.
class Pipeline {
 public:
  // A pipeline without a terminal answers 404.
  Pipeline() = default;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  Pipeline& Use(Middleware middleware);
  // Requests for which `predicate` holds leave this pipeline here and are
  // answered by `branch` (e.g. another pipeline's AsHandler()); the others go
  // on.
  Pipeline& UseBranch(std::function<bool(const Context&)> predicate,
                      RequestHandler branch);
  // The handler at the end of the chain.
  Pipeline& Run(RequestHandler terminal);

  boost::asio::awaitable<void> Invoke(Context& context) const;
  // A handler that invokes this pipeline; the pipeline must outlive it.
  RequestHandler AsHandler() const;

 private:
  friend class Next;
  boost::asio::awaitable<void> InvokeAt(std::size_t index,
                                        Context& context) const;

  std::vector<Middleware> middlewares_;
  RequestHandler terminal_;
};

// Authenticates a request for an endpoint that requires a policy: answers
// whether the request's credentials are good. It may add to the context's
// items (the user) and log the reason of a refusal; it must not answer.
using Authenticator = std::function<boost::asio::awaitable<bool>(
    Context&, const std::string& policy)>;

// The routing step and the endpoints: matches the request on `router`, and
// answers 404 (empty body) when nothing matches the path and 405 with
// "Allow" when nothing allows the method. Otherwise sets the context's
// endpoint and route values; when the endpoint requires a policy, runs
// `authenticate` and answers a refusal 401 with an empty body (and no
// challenge header); an endpoint that requires a policy while no
// authenticator is given is always refused. Then runs the endpoint's
// handler. `router` must outlive the handler.
RequestHandler RoutingHandler(const Router& router,
                              Authenticator authenticate = nullptr);

}  // namespace quorvex::http
