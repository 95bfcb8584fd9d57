#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvex::testing {

// Runs coroutines to their end on one io_context, which the objects they use
// (database contexts, say) may share through executor(). Declare it before
// those objects so that they go first.
//
// An operation that does not finish fails its Await with an exception
// instead of hanging the test or handing back a result it never made:
// std::runtime_error when it is still running after the time limit,
// std::logic_error when it was left suspended with nothing to resume it. One
// Await runs at a time, on the calling thread.
class AsyncRunner {
 public:
  explicit AsyncRunner(
      std::chrono::milliseconds limit = std::chrono::minutes(2))
      : limit_(limit) {}

  // Runs one operation to its end and gives its result. The operation's
  // arguments need only live until this returns.
  template <class T>
  T Await(boost::asio::awaitable<T> operation) {
    // Shared with the completion, which may outlive a failed Await.
    auto outcome = std::make_shared<Outcome<T>>();
    boost::asio::co_spawn(io_, std::move(operation),
                          [outcome](std::exception_ptr e, T value) {
                            outcome->finished = true;
                            outcome->error = e;
                            if (!e) outcome->value.emplace(std::move(value));
                          });
    Run(outcome->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
  }
  void Await(boost::asio::awaitable<void> operation) {
    auto outcome = std::make_shared<Completion>();
    boost::asio::co_spawn(io_, std::move(operation),
                          [outcome](std::exception_ptr e) {
                            outcome->finished = true;
                            outcome->error = e;
                          });
    Run(outcome->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
  }

  // For the objects the operations use: they run their work on it.
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  struct Completion {
    bool finished = false;
    std::exception_ptr error;
  };
  template <class T>
  struct Outcome : Completion {
    std::optional<T> value;
  };

  // Runs the loop until it runs out of work or the limit has passed; throws
  // unless the operation finished by then. An operation still running is
  // never resumed: every later Await fails at once.
  void Run(const bool& finished) {
    if (overrun_) {
      throw std::logic_error(
          "AsyncRunner::Await: an earlier operation did not finish; this "
          "runner runs nothing more");
    }
    io_.restart();
    io_.run_for(limit_);
    if (finished) return;
    if (io_.stopped()) {
      throw std::logic_error(
          "AsyncRunner::Await: the operation never finished: it was left "
          "suspended with nothing to resume it");
    }
    overrun_ = true;
    throw std::runtime_error(
        "AsyncRunner::Await: the operation did not finish within " +
        std::to_string(limit_.count()) + " ms");
  }

  std::chrono::milliseconds limit_;
  bool overrun_ = false;
  boost::asio::io_context io_;
};

}  // namespace quorvex::testing
