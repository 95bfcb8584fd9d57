#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <functional>
#include <utility>

namespace quorvex::async {

// Called once with the exception that ended a spawned coroutine; never with
// a null pointer. It runs on the coroutine's strand and must not throw.
using ErrorHandler = std::function<void(std::exception_ptr)>;

namespace detail {

// The completion of a spawned coroutine: hands a failure to `on_error`.
inline auto ReportFailure(ErrorHandler on_error) {
  return [on_error = std::move(on_error)](std::exception_ptr error) {
    if (error && on_error) on_error(error);
  };
}

}  // namespace detail

// Starts `coroutine` on a strand of its own made from `executor` (an
// io_context's executor, never a strand: every spawned coroutine gets its own
// so that Asio operations it cancels, timers and sockets it shares with its
// own children, are only touched from one thread at a time). A coroutine that
// ends by an exception hands it to `on_error`; one that ends normally calls
// nothing. The awaitable owns its frame, so whatever it may use after its
// first suspension must be passed to it by value.
inline void Spawn(const boost::asio::any_io_executor& executor,
                  boost::asio::awaitable<void> coroutine,
                  ErrorHandler on_error) {
  boost::asio::co_spawn(boost::asio::make_strand(executor),
                        std::move(coroutine),
                        detail::ReportFailure(std::move(on_error)));
}

// Starts `coroutine` on `executor` as it is: a strand, or the executor of an
// io_context run by exactly one thread, where everything the coroutine and
// its children touch is already used from that thread alone. A terminal
// emit on the signal of `slot` (on that executor) ends whatever the
// coroutine awaits at the time with operation_aborted, and every later
// await too. Errors as for Spawn.
inline void SpawnOn(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> coroutine,
                    boost::asio::cancellation_slot slot,
                    ErrorHandler on_error) {
  boost::asio::co_spawn(executor, std::move(coroutine),
                        boost::asio::bind_cancellation_slot(
                            slot, detail::ReportFailure(std::move(on_error))));
}

// The same as Spawn, starting the coroutine that `make` returns once it runs on
// its strand, so that `make` (and the values it captures by value) are only
// touched there.
template <class Make>
void SpawnWith(const boost::asio::any_io_executor& executor, Make make,
               ErrorHandler on_error) {
  auto strand = boost::asio::make_strand(executor);
  boost::asio::co_spawn(
      strand,
      [make = std::move(make)]() mutable -> boost::asio::awaitable<void> {
        co_await make();
      },
      detail::ReportFailure(std::move(on_error)));
}

}  // namespace quorvex::async
