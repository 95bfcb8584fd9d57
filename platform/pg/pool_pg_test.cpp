#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <string>

#include "platform/async/spawn.hpp"
#include "platform/pg/error.hpp"
#include "platform/pg/pool.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::pg {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using testing::RunAsync;
using testing::TestConnectionString;

void FailWith(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  } catch (...) {
    ADD_FAILURE() << "a failure of unknown type";
  }
}

asio::awaitable<void> Sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(PoolPgTest, PoolOfOneStaysUsableAfterFailures) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1"));
    Connection* first = nullptr;
    {
      PooledConnection lease = co_await pool.AcquireAsync();
      first = &*lease;
      EXPECT_THROW(co_await lease->ExecuteAsync(std::string("SELECT 1/0")),
                   ServerError);
    }
    // A failed command outside a transaction leaves the session idle: kept.
    EXPECT_EQ(pool.Statistics().idle, 1);
    {
      PooledConnection lease = co_await pool.AcquireAsync();
      EXPECT_EQ(&*lease, first);
      co_await lease->ExecuteAsync(std::string("BEGIN"));
      EXPECT_THROW(co_await lease->ExecuteAsync(std::string("SELECT 1/0")),
                   ServerError);
      // Given back inside a failed transaction: closed, not reused.
    }
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.idle, 0);
    EXPECT_EQ(statistics.in_use, 0);
    PooledConnection lease = co_await pool.AcquireAsync();
    auto results = co_await lease->ExecuteAsync(std::string("SELECT 2"));
    EXPECT_EQ(results[0].Value(0, 0), "2");
  });
}

TEST(PoolPgTest, WaiterGetsTheReturnedConnection) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1"));
    PooledConnection held = co_await pool.AcquireAsync();
    Connection* connection = &*held;
    Connection* received = nullptr;
    async::SpawnWith(
        co_await asio::this_coro::executor,
        [&]() -> asio::awaitable<void> {
          PooledConnection lease = co_await pool.AcquireAsync();
          received = &*lease;
        },
        FailWith);
    co_await Sleep(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.Statistics().waiting, 1);
    held.Release();
    co_await Sleep(std::chrono::milliseconds(20));
    EXPECT_EQ(received, connection);
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.waiting, 0);
    EXPECT_EQ(statistics.in_use, 0);
    EXPECT_EQ(statistics.idle, 1);
  });
}

TEST(PoolPgTest, TimedOutWaitTakesNothing) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1;Timeout=1"));
    PooledConnection held = co_await pool.AcquireAsync();
    EXPECT_THROW(co_await pool.AcquireAsync(), PoolTimeoutError);
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.waiting, 0);
    EXPECT_EQ(statistics.in_use, 1);
    held.Release();
    PooledConnection again = co_await pool.AcquireAsync();
    EXPECT_TRUE(again->IsIdle());
  });
}

TEST(PoolPgTest, CancelledWaitTakesNothing) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1"));
    PooledConnection held = co_await pool.AcquireAsync();
    auto winner =
        co_await (pool.AcquireAsync() || Sleep(std::chrono::milliseconds(50)));
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_EQ(pool.Statistics().waiting, 0);
    held.Release();
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.idle, 1);
    EXPECT_EQ(statistics.in_use, 0);
  });
}

// Many coroutines on several threads share a small pool, some giving up
// half-way; afterwards every connection is back and nobody waits.
TEST(PoolPgTest, ConcurrentUseLeavesNothingBehind) {
  Pool* shared = nullptr;
  std::atomic<int> done = 0;
  std::atomic<int> max_in_use = 0;
  RunAsync(
      [&]() -> asio::awaitable<void> {
        Pool pool(co_await asio::this_coro::executor,
                  TestConnectionString("Maximum Pool Size=3"));
        shared = &pool;
        auto executor = co_await asio::this_coro::executor;
        constexpr int kWorkers = 40;
        for (int i = 0; i < kWorkers; ++i) {
          // Each worker on a strand of its own: the || below cancels.
          async::SpawnWith(
              executor,
              [&, i]() -> asio::awaitable<void> {
                auto work = [&]() -> asio::awaitable<void> {
                  PooledConnection lease = co_await shared->AcquireAsync();
                  int in_use = shared->Statistics().in_use;
                  int seen = max_in_use.load();
                  while (in_use > seen &&
                         !max_in_use.compare_exchange_weak(seen, in_use)) {
                  }
                  co_await lease->ExecuteAsync(
                      std::string("SELECT pg_sleep(0.01)"));
                };
                if (i % 3 == 0) {
                  co_await (work() || Sleep(std::chrono::milliseconds(5)));
                } else {
                  co_await work();
                }
                ++done;
              },
              [&done](std::exception_ptr error) {
                FailWith(error);
                ++done;
              });
        }
        // Bounded: a worker that never finishes fails the test, not the run.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done < kWorkers && std::chrono::steady_clock::now() < deadline) {
          co_await Sleep(std::chrono::milliseconds(10));
        }
        CO_ASSERT_TRUE(done == kWorkers);
        PoolStatistics statistics = pool.Statistics();

        EXPECT_EQ(statistics.waiting, 0);
        EXPECT_EQ(statistics.in_use, 0);
        EXPECT_LE(statistics.idle, 3);
        EXPECT_LE(max_in_use.load(), 3);
        // Every kept connection is usable.
        for (int i = 0; i < 3; ++i) {
          PooledConnection lease = co_await pool.AcquireAsync();
          co_await lease->ExecuteAsync(std::string("SELECT 1"));
        }
      },
      4);
}

}  // namespace
}  // namespace quorvex::pg
