#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pg/connection_string.hpp"

// ASSERT_* returns, which a coroutine may not: this one co_returns.
#define CO_ASSERT_TRUE(condition)           \
  if (!(condition)) {                       \
    ADD_FAILURE() << "failed: " #condition; \
    co_return;                              \
  }

namespace quorvex::pg::testing {

// The test server's connection string from VELMORA_TEST_PG, with `extra`
// pairs appended (a later key wins). A missing variable fails the test: CI
// always sets it.
inline std::string TestConnectionText(const std::string& extra = "") {
  const char* text = std::getenv("VELMORA_TEST_PG");
  if (text == nullptr || *text == '\0') {
    throw std::runtime_error("VELMORA_TEST_PG is not set");
  }
  return std::string(text) + ";" + extra;
}

// The same, parsed.
inline ConnectionString TestConnectionString(const std::string& extra = "") {
  return ConnectionString::Parse(TestConnectionText(extra));
}

// Runs the coroutine made by `body` to its end on a fresh io_context served
// by `threads` threads and rethrows what it threw.
template <class Body>
void RunAsync(Body&& body, int threads = 1) {
  boost::asio::io_context io;
  std::exception_ptr error;
  boost::asio::co_spawn(io, body(),
                        [&error](std::exception_ptr e) { error = e; });
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& worker : workers) worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace quorvex::pg::testing
