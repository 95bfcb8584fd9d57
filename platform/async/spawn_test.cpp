/*
 * Checks that Spawn and SpawnWith hand a coroutine's exception to the handler, call nothing when
 * it ends normally, put each coroutine on a strand, and run all of 1000 coroutines spread over
 * four threads.
 */
#include "platform/async/spawn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::async {
namespace {

namespace asio = boost::asio;

// The throw sits in the coroutine body, so it happens only once the spawned coroutine starts
// running, not when Fails is called.
asio::awaitable<void> Fails(std::string message) {
  throw std::runtime_error(message);
  co_return;
}

asio::awaitable<void> Counts(std::atomic<int>* count) {
  auto executor = co_await asio::this_coro::executor;
  // Each coroutine runs on a strand of its own, never on the bare context.
  EXPECT_TRUE(executor.target<asio::strand<asio::any_io_executor>>() !=
              nullptr);
  count->fetch_add(1);
}

TEST(SpawnTest, ErrorsReachTheHandlerAndSuccessCallsNothing) {
  asio::io_context io;
  std::vector<std::string> errors;
  std::atomic<int> count = 0;
  auto record = [&errors](std::exception_ptr error) {
    try {
      // Rethrowing is the way to read the message out of an exception_ptr.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.emplace_back(e.what());
    }
  };
  Spawn(io.get_executor(), Fails("first"), record);
  Spawn(io.get_executor(), Counts(&count), record);
  SpawnWith(
      io.get_executor(), [] { return Fails("second"); }, record);
  io.run();
  // Of the three coroutines only Counts ends normally; each failure reaches record once.
  EXPECT_EQ(count.load(), 1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "first");
  EXPECT_EQ(errors[1], "second");
}

TEST(SpawnTest, ManyCoroutinesOnSeveralThreads) {
  asio::io_context io;
  std::atomic<int> count = 0;
  for (int i = 0; i < 1000; ++i) {
    Spawn(io.get_executor(), Counts(&count), [](std::exception_ptr) {});
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(count.load(), 1000);
}

}  // namespace
}  // namespace quorvex::async
