#pragma once

// Test support: an http::Server listening on a free loopback port inside the
// test process, for tests that speak to it through test_client.hpp.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/handler.hpp"
#include "platform/http/server.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::http::testing {

// Listens on 127.0.0.1 with a port the system picks. Made and destroyed on
// the test's thread; the handler (and what it refers to) must outlive it.
class TestServer {
 public:
  using WorkGuard =
      boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // Serves `handler` on an io_context of its own, run by `threads` threads.
  explicit TestServer(RequestHandler handler, ServerOptions options = {},
                      logging::Logger logger = logging::Logger(),
                      int threads = 2)
      : io_(std::make_unique<boost::asio::io_context>()),
        work_(io_->get_executor()) {
    Listen(io_->get_executor(), std::move(handler), options, std::move(logger));
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { io_->run(); });
    }
  }

  // Serves `handler` on `executor`, whose threads the caller runs and stops
  // (after Stop).
  TestServer(boost::asio::any_io_executor executor, RequestHandler handler,
             ServerOptions options = {},
             logging::Logger logger = logging::Logger()) {
    Listen(std::move(executor), std::move(handler), options, std::move(logger));
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() { Stop(); }

  // Shuts the server down gracefully within `bound`, destroys it, then ends
  // the threads of its own io_context. Later calls do nothing.
  void Stop(std::chrono::milliseconds bound = std::chrono::seconds(2)) {
    if (server_) server_->Shutdown(bound);
    server_.reset();
    work_.reset();
    if (io_) io_->stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  std::uint16_t port() const { return port_; }
  Server& server() { return *server_; }

 private:
  void Listen(boost::asio::any_io_executor executor, RequestHandler handler,
              const ServerOptions& options, logging::Logger logger) {
    server_ = std::make_unique<Server>(std::move(executor), options,
                                       std::move(handler), std::move(logger));
    server_->Listen({{"127.0.0.1", 0}});
    const std::string address = server_->Addresses().at(0);
    port_ = static_cast<std::uint16_t>(
        std::stoi(address.substr(address.rfind(':') + 1)));
  }

  std::unique_ptr<boost::asio::io_context> io_;
  std::optional<WorkGuard> work_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
};

// Whether `condition` holds within about five seconds (checked every 10 ms).
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace quorvex::http::testing
