/*
 * Checks the three ways an Await can end. It returns the operation's result or rethrows its
 * exception. It throws std::logic_error when the operation stays suspended and the loop runs out
 * of work. It throws std::runtime_error past the time limit, after which the runner refuses every
 * later Await. Small coroutines built on steady_timer supply each case.
 */
#include "platform/testing/async_runner.hpp"

#include <gtest/gtest.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>
#include <string>

namespace quorvex::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<void> Sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<int> SleepThenAnswer(std::chrono::milliseconds duration) {
  co_await Sleep(duration);
  co_return 42;
}

asio::awaitable<int> Fail() {
  co_await Sleep(1ms);
  throw std::invalid_argument("refused");
}

// Suspends on an operation that drops its completion: nothing ever resumes
// the coroutine.
asio::awaitable<int> Abandoned() {
  // The initiation drops its handler, so the io_context is left with no pending work. run_for then
  // returns with the loop stopped and the completion never called.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [](auto) {}, asio::use_awaitable);
  co_return 1;
}

// The message of the exception of type E that `run` throws ("" if none).
template <class E, class Run>
std::string MessageOf(Run run) {
  // Only E is caught; any other exception escapes and fails the test.
  try {
    run();
  } catch (const E& error) {
    return error.what();
  }
  return "";
}

TEST(AsyncRunnerTest, GivesTheResultOrRethrowsTheFailure) {
  AsyncRunner runner;
  EXPECT_EQ(runner.Await(SleepThenAnswer(1ms)), 42);
  EXPECT_NO_THROW(runner.Await(Sleep(1ms)));
  EXPECT_EQ(MessageOf<std::invalid_argument>([&] { runner.Await(Fail()); }),
            "refused");
  // A failed operation leaves the runner usable, unlike one that ran past its limit.
  EXPECT_EQ(runner.Await(SleepThenAnswer(1ms)), 42);
}

TEST(AsyncRunnerTest, AnOperationLeftSuspendedFailsItsAwait) {
  AsyncRunner runner;
  EXPECT_EQ(MessageOf<std::logic_error>([&] { runner.Await(Abandoned()); }),
            "AsyncRunner::Await: the operation never finished: it was left "
            "suspended with nothing to resume it");
  // A suspended operation does not set the overrun flag, so the next Await runs normally.
  EXPECT_EQ(runner.Await(SleepThenAnswer(1ms)), 42);
}

TEST(AsyncRunnerTest, AnOperationPastTheLimitFailsItsAwaitAndEveryLaterOne) {
  // The limit is 50 ms against a ten-minute sleep. run_for returns at the limit with the timer
  // still pending, so the loop has not stopped and Run marks the runner as overrun.
  AsyncRunner runner(50ms);
  EXPECT_EQ(MessageOf<std::runtime_error>(
                [&] { runner.Await(SleepThenAnswer(10min)); }),
            "AsyncRunner::Await: the operation did not finish within 50 ms");
  EXPECT_EQ(MessageOf<std::logic_error>([&] { runner.Await(Sleep(1ms)); }),
            "AsyncRunner::Await: an earlier operation did not finish; this "
            "runner runs nothing more");
}

}  // namespace
}  // namespace quorvex::testing
