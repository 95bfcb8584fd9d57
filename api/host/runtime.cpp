#include "api/host/runtime.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvex::api {

std::vector<std::unique_ptr<boost::asio::io_context>> Runtime::MakeLoops(
    int count) {
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;
  for (int i = 0; i < std::max(count, 1); ++i) {
    // Each loop is meant to be run by one thread (see loops()): the hint
    // lets Asio queue what a loop's own thread posts without waking any
    // other. It stays correct, only less even, when more threads run one.
    loops.push_back(std::make_unique<boost::asio::io_context>(1));
  }
  return loops;
}

Runtime::Runtime(std::string_view main_connection, logging::Logger main_logger,
                 std::string_view replica_connection,
                 logging::Logger replica_logger, logging::Logger loop_logger,
                 int loops)
    : loop_logger_(std::move(loop_logger)),
      loops_(MakeLoops(loops)),
      main_(this->loops(), main_connection, std::move(main_logger)),
      replica_(this->loops(), replica_connection, std::move(replica_logger)) {}

Runtime::~Runtime() { Stop(); }

std::vector<boost::asio::any_io_executor> Runtime::loops() const {
  std::vector<boost::asio::any_io_executor> executors;
  executors.reserve(loops_.size());
  for (const auto& loop : loops_) executors.push_back(loop->get_executor());
  return executors;
}

void Runtime::Start(int threads_per_loop) {
  if (!threads_.empty()) return;
  for (const auto& loop : loops_) {
    loop->restart();
    work_.emplace_back(loop->get_executor());
  }
  const std::size_t count =
      loops_.size() * static_cast<std::size_t>(std::max(threads_per_loop, 1));
  for (std::size_t i = 0; i < count; ++i) {
    boost::asio::io_context& loop = *loops_[i % loops_.size()];
    threads_.emplace_back([this, &loop] {
      // A failure that escapes a handler leaves run(); the loop is entered
      // again, so one bad handler never ends the process.
      while (true) {
        try {
          loop.run();
          return;
        } catch (...) {
          loop_logger_.Error(std::current_exception(),
                             "A failure escaped the event loop; it goes on");
        }
      }
    });
  }
}

void Runtime::Stop() {
  work_.clear();
  for (const auto& loop : loops_) loop->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace quorvex::api
