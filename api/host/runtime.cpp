#include "api/host/runtime.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quorvex::api {

Runtime::Runtime(std::string_view main_connection, logging::Logger main_logger,
                 std::string_view replica_connection,
                 logging::Logger replica_logger, logging::Logger loop_logger)
    : loop_logger_(std::move(loop_logger)),
      main_(io_.get_executor(), main_connection, std::move(main_logger)),
      replica_(io_.get_executor(), replica_connection,
               std::move(replica_logger)) {}

Runtime::~Runtime() { Stop(); }

void Runtime::Start(int threads) {
  if (!threads_.empty()) return;
  io_.restart();
  work_.emplace(io_.get_executor());
  for (int i = 0; i < std::max(threads, 1); ++i) {
    threads_.emplace_back([this] {
      // A failure that escapes a handler leaves run(); the loop is entered
      // again, so one bad handler never ends the process.
      while (true) {
        try {
          io_.run();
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
  work_.reset();
  io_.stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace quorvex::api
