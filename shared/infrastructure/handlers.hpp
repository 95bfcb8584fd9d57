#pragma once

#include <boost/asio/awaitable.hpp>
#include <stop_token>

namespace quorvex::shared::infrastructure::cqrs {

// The two doors through which the HTTP layer reaches the application. The
// request is taken by value so that a handler coroutine never refers to a
// caller's object after a suspension; `token` is accepted for the shape of
// the interface, and the HTTP layer passes one that is never stopped.

template <typename TCommand, typename TCommandResult>
class ICommandHandler {
 public:
  virtual ~ICommandHandler() = default;
  virtual boost::asio::awaitable<TCommandResult> HandleAsync(
      TCommand command, std::stop_token token) = 0;
};

template <typename TQuery, typename TQueryResult>
class IQueryHandler {
 public:
  virtual ~IQueryHandler() = default;
  virtual boost::asio::awaitable<TQueryResult> HandleAsync(
      TQuery query, std::stop_token token) = 0;
};

}  // namespace quorvex::shared::infrastructure::cqrs
