#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace quorvex::api {

// The event loop of the process: one io_context run by a fixed set of
// threads. Whatever uses its executor (pools, contexts, the server) must be
// declared after the Runtime that owns it, so it is destroyed first. The
// destructor stops the loop and joins the threads.
class Runtime {
 public:
  // `threads` 0 means one per hardware thread (at least one).
  explicit Runtime(unsigned threads = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // The io_context's executor (never a strand).
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  unsigned thread_count() const { return thread_count_; }

  // Starts the threads; a second call does nothing.
  void Start();
  // Lets the threads end once the work they hold is done, and joins them.
  void Stop();

 private:
  boost::asio::io_context io_;
  std::optional<
      boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      work_;
  const unsigned thread_count_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvex::api
