#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/logging/logger.hpp"
#include "shared/infrastructure/db/db_context.hpp"

namespace quorvex::api {

// What the service runs on: its event loops (one io_context each), the two
// database contexts whose pools open their connections on them, and the
// threads that run the loops.
//
// A loop run by one thread keeps a connection's work on that thread from
// its first byte to its answer: no handler waits for a lock another thread
// holds, and what a request allocates is freed where it was allocated. The
// host therefore makes one loop per hardware thread and one thread per loop.
//
// The order of the members is the order of their lives: the loops are
// declared first, so they are made first and go last, after every pool and
// connection bound to them. The destructor stops the loops and joins the
// threads before any member goes, so no handler runs while a context is
// destroyed. Further objects bound to the loops (the HTTP server) are
// declared after the runtime for the same reason.
//
// Made and destroyed on the start-up thread; executor(), loops(), main()
// and replica() may be used from any thread once it is made.
class Runtime {
 public:
  // Makes `loops` event loops (at least one); opens no connection and starts
  // no thread. A connection string that cannot be read makes its context
  // fail when used, with the parser's message (which repeats nothing of it).
  // Each context logs with its own logger; `loop_logger` gets one Error line
  // for each failure that escapes a handler of a loop, which then goes on
  // serving.
  Runtime(std::string_view main_connection, logging::Logger main_logger,
          std::string_view replica_connection, logging::Logger replica_logger,
          logging::Logger loop_logger = logging::Logger(), int loops = 1);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs each loop on `threads_per_loop` threads (at least one) until Stop.
  // The loops keep running while idle.
  void Start(int threads_per_loop);
  // Makes every loop return and joins the threads; also called by the
  // destructor. Work still queued is dropped.
  void Stop();

  // The first loop's own executor, never a strand.
  boost::asio::any_io_executor executor() {
    return loops_.front()->get_executor();
  }
  // Every loop's own executor, the first one first. After Start(1) each is
  // run by exactly one thread.
  std::vector<boost::asio::any_io_executor> loops() const;
  shared::infrastructure::database::MasterDbContext& main() { return main_; }
  shared::infrastructure::database::ReplicaDbContext& replica() {
    return replica_;
  }

 private:
  using WorkGuard =
      boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  static std::vector<std::unique_ptr<boost::asio::io_context>> MakeLoops(
      int count);

  const logging::Logger loop_logger_;
  const std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<WorkGuard> work_;
  shared::infrastructure::database::MasterDbContext main_;
  shared::infrastructure::database::ReplicaDbContext replica_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvex::api
