#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

namespace quorvex::async {

// The event loop an executor hands its work to: the io_context behind it,
// whether the executor is the loop's own or a strand of it. Two executors
// name one loop exactly when this answers the same object; it identifies
// the loop and is never used to reach it.
inline const boost::asio::execution_context* LoopOf(
    const boost::asio::any_io_executor& executor) {
  return &boost::asio::query(executor, boost::asio::execution::context);
}

}  // namespace quorvex::async
