#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/logging/logger.hpp"
#include "shared/infrastructure/db/db_context.hpp"

namespace quorvex::api {

// What the service runs on: one io_context, the two database contexts whose
// pools open their connections on it, and the threads that run it.
//
// The order of the members is the order of their lives: the io_context is
// declared first, so it is made first and goes last, after every pool and
// connection bound to it. The destructor stops the loop and joins the
// threads before any member goes, so no handler runs while a context is
// destroyed. Further objects bound to the loop (the HTTP server) are
// declared after the contexts for the same reason.
//
// Made and destroyed on the start-up thread; executor(), main() and
// replica() may be used from any thread once it is made.
class Runtime {
 public:
  // Opens no connection and starts no thread. A connection string that
  // cannot be read makes its context fail when used, with the parser's
  // message (which repeats nothing of it).
  // Each context logs with its own logger; `loop_logger` gets one Error line
  // for each failure that escapes a handler of the loop, which then goes on
  // serving.
  Runtime(std::string_view main_connection, logging::Logger main_logger,
          std::string_view replica_connection, logging::Logger replica_logger,
          logging::Logger loop_logger = logging::Logger());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the loop on `threads` threads (at least one) until Stop. The loop
  // keeps running while idle.
  void Start(int threads);
  // Makes the loop return on every thread and joins them; also called by the
  // destructor. Work still queued is dropped.
  void Stop();

  // The io_context's own executor, never a strand.
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  shared::infrastructure::database::MasterDbContext& main() { return main_; }
  shared::infrastructure::database::ReplicaDbContext& replica() {
    return replica_;
  }

 private:
  const logging::Logger loop_logger_;
  boost::asio::io_context io_;
  std::optional<
      boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      work_;
  shared::infrastructure::database::MasterDbContext main_;
  shared::infrastructure::database::ReplicaDbContext replica_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvex::api
