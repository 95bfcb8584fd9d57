/*
 * Integration tests against a live PostgreSQL server, reached through TestConnectionString,
 * checking that Pool keeps, reuses, closes and hands over connections as its Statistics report.
 * Most tests run one coroutine with RunAsync and use short Sleep calls so spawned waiters can
 * reach the queue before the counts are read. Spawned coroutines report failures through FailWith,
 * which turns any exception into a gtest failure instead of letting it escape. TwoLoops runs two
 * io_contexts on threads of their own, so the last test can check that each lease lands on the
 * loop of the coroutine that asked for it.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/event_loop.hpp"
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
      // The address identifies the Connection object, so a later lease can be compared with it.
      first = &*lease;
      EXPECT_THROW(co_await lease->ExecuteAsync(std::string("SELECT 1/0")),
                   ServerError);
    }
    // A failed command outside a transaction leaves the session idle: kept.
    EXPECT_EQ(pool.Statistics().idle, 1);
    {
      PooledConnection lease = co_await pool.AcquireAsync();
      // Same object: the failed command left the session idle, and with a maximum of one it is the
      // only connection the pool can give out.
      EXPECT_EQ(&*lease, first);
      co_await lease->ExecuteAsync(std::string("BEGIN"));
      EXPECT_THROW(co_await lease->ExecuteAsync(std::string("SELECT 1/0")),
                   ServerError);
      // Given back inside a failed transaction: closed, not reused.
    }
    // The connection came back inside a failed transaction, so it was not idle and Return closed
    // it; open fell back to zero, so both counts read 0.
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.idle, 0);
    EXPECT_EQ(statistics.in_use, 0);
    // The slot freed by the closed connection lets this acquire open a new connection instead of
    // waiting.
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
    // The held lease fills the only slot, so the spawned coroutine queues as a waiter; the 20 ms
    // sleep gives it time to reach the queue, so waiting reads 1.
    async::SpawnWith(
        co_await asio::this_coro::executor,
        [&]() -> asio::awaitable<void> {
          PooledConnection lease = co_await pool.AcquireAsync();
          received = &*lease;
        },
        FailWith);
    co_await Sleep(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.Statistics().waiting, 1);
    // Release hands the connection straight through the waiter's channel instead of keeping it
    // idle.
    held.Release();
    co_await Sleep(std::chrono::milliseconds(20));
    EXPECT_EQ(received, connection);
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.waiting, 0);
    EXPECT_EQ(statistics.in_use, 0);
    // The waiter's lease ended with its coroutine, so the connection is back in the idle list: one
    // idle, none in use.
    EXPECT_EQ(statistics.idle, 1);
  });
}

TEST(PoolPgTest, TimedOutWaitTakesNothing) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1;Timeout=1"));
    PooledConnection held = co_await pool.AcquireAsync();
    // Timeout=1 makes this acquire race a one-second timer against the waiter's channel; the timer
    // wins and PoolTimeoutError is thrown.
    EXPECT_THROW(co_await pool.AcquireAsync(), PoolTimeoutError);
    PoolStatistics statistics = pool.Statistics();
    // QueuedWaiter's destructor took the waiter off the queue, so nobody is counted as waiting and
    // only the held lease is in use.
    EXPECT_EQ(statistics.waiting, 0);
    EXPECT_EQ(statistics.in_use, 1);
    held.Release();
    // With no waiter left, the released connection went idle, and this acquire takes it.
    PooledConnection again = co_await pool.AcquireAsync();
    EXPECT_TRUE(again->IsIdle());
  });
}

TEST(PoolPgTest, CancelledWaitTakesNothing) {
  RunAsync([]() -> asio::awaitable<void> {
    Pool pool(co_await asio::this_coro::executor,
              TestConnectionString("Maximum Pool Size=1"));
    PooledConnection held = co_await pool.AcquireAsync();
    // operator|| cancels the acquire when the 50 ms sleep finishes first; index 1 means the sleep
    // won.
    auto winner =
        co_await (pool.AcquireAsync() || Sleep(std::chrono::milliseconds(50)));
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_EQ(pool.Statistics().waiting, 0);
    // The cancelled waiter has already withdrawn, so Return finds no waiter to hand to and keeps
    // the connection idle, as the counts below check.
    held.Release();
    PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.idle, 1);
    EXPECT_EQ(statistics.in_use, 0);
  });
}

// Many coroutines on several threads share a small pool, some giving up
// half-way; afterwards every connection is back and nobody waits.
TEST(PoolPgTest, ConcurrentUseLeavesNothingBehind) {
  // Set to the pool before any worker is spawned; the workers reach the pool through it.
  Pool* shared = nullptr;
  std::atomic<int> done = 0;
  // The highest in_use count any worker saw while holding a lease; it must never exceed the pool
  // maximum of 3.
  std::atomic<int> max_in_use = 0;
  RunAsync(
      [&]() -> asio::awaitable<void> {
        Pool pool(co_await asio::this_coro::executor,
                  TestConnectionString("Maximum Pool Size=3"));
        shared = &pool;
        auto executor = co_await asio::this_coro::executor;
        // Forty workers over three connections keep the queue busy for the whole run.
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
                  // Raises max_in_use to in_use: a failed compare-exchange reloads seen, and the
                  // loop stops once seen is at least in_use.
                  while (in_use > seen &&
                         !max_in_use.compare_exchange_weak(seen, in_use)) {
                  }
                  co_await lease->ExecuteAsync(
                      std::string("SELECT pg_sleep(0.01)"));
                };
                // Every third worker races its work against a 5 ms timer, so it may be cancelled
                // while queued, while opening a connection or mid-query; in each case whatever it
                // took has to come back to the pool.
                if (i % 3 == 0) {
                  co_await (work() || Sleep(std::chrono::milliseconds(5)));
                } else {
                  co_await work();
                }
                // done also counts failures (below), so the wait loop ends even when workers fail.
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
        // The counts checked below only mean something once every worker has ended.
        CO_ASSERT_TRUE(done == kWorkers);
        PoolStatistics statistics = pool.Statistics();

        EXPECT_EQ(statistics.waiting, 0);
        EXPECT_EQ(statistics.in_use, 0);
        // At most three, because a connection abandoned mid-query is not idle when it comes back
        // and is closed, so fewer may remain.
        EXPECT_LE(statistics.idle, 3);
        EXPECT_LE(max_in_use.load(), 3);
        // Every kept connection is usable.
        for (int i = 0; i < 3; ++i) {
          // Each lease ends at the close of its iteration, so the three acquires reuse idle
          // connections or open new ones, and each connection must answer a query.
          PooledConnection lease = co_await pool.AcquireAsync();
          co_await lease->ExecuteAsync(std::string("SELECT 1"));
        }
      },
      4);
}

// Two event loops, each run by a thread of its own, as the service runs
// them.
class TwoLoops {
 public:
  // Each loop gets a work guard before its thread starts, so run() does not return while the loop
  // has nothing queued.
  TwoLoops() {
    for (auto& loop : loops_) {
      work_.emplace_back(loop.get_executor());
      threads_.emplace_back([&loop] { loop.run(); });
    }
  }
  ~TwoLoops() {
    // Dropping the guards lets each run() return once its queued work is done; only then are the
    // threads joined.
    work_.clear();
    for (std::thread& thread : threads_) thread.join();
  }

  asio::io_context& operator[](int i) { return loops_[i]; }
  std::vector<asio::any_io_executor> executors() {
    return {loops_[0].get_executor(), loops_[1].get_executor()};
  }
  // Runs `body` on loop `i` and waits for its end; rethrows its failure.
  template <class Body>
  void Run(int i, Body body) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    // The completion handler moves the coroutine's outcome into the promise, so ended.get() on the
    // test thread rethrows any failure from loop i.
    asio::co_spawn(loops_[i], body(), [&done](std::exception_ptr failure) {
      if (failure) {
        done.set_exception(failure);
      } else {
        done.set_value();
      }
    });
    ended.get();
  }

 private:
  std::array<asio::io_context, 2> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

TEST(PoolPgTest, ConnectionsServeTheLoopThatAsks) {
  TwoLoops loops;
  const auto on = [&loops](int i) {
    return async::LoopOf(loops[i].get_executor());
  };
  {
    // Room for both: each loop opens its own and gets it back.
    Pool pool(loops.executors(), TestConnectionString("Maximum Pool Size=2"));
    Connection* first = nullptr;
    Connection* second = nullptr;
    // With room for two, the first use on each loop opens a connection there, and later uses on
    // the same loop get that connection back because TakeIdle looks at the home loop's idle list
    // first.
    const auto use = [&](int i, Connection** seen) {
      loops.Run(i, [&]() -> asio::awaitable<void> {
        PooledConnection lease = co_await pool.AcquireAsync();
        EXPECT_EQ(lease->loop(), on(i));
        auto results = co_await lease->ExecuteAsync(std::string("SELECT 1"));
        EXPECT_EQ(results[0].Value(0, 0), "1");
        if (*seen == nullptr) *seen = &*lease;
        EXPECT_EQ(&*lease, *seen);
      });
    };
    use(0, &first);
    use(1, &second);
    use(0, &first);
    use(1, &second);
    // Each loop kept its own connection, so the two pointers differ and both connections are idle
    // afterwards.
    EXPECT_NE(first, second);
    EXPECT_EQ(pool.Statistics().idle, 2);
  }
  {
    // Room for one: it moves to the loop that asks, and works there.
    Pool pool(loops.executors(), TestConnectionString("Maximum Pool Size=1"));
    Connection* only = nullptr;
    // With one slot, each change of loop finds the home list empty and the pool full, so TakeIdle
    // takes the other loop's idle connection and AcquireAsync moves it over.
    for (int i : {0, 1, 1, 0, 1}) {
      loops.Run(i, [&]() -> asio::awaitable<void> {
        PooledConnection lease = co_await pool.AcquireAsync();
        if (only == nullptr) only = &*lease;
        EXPECT_EQ(&*lease, only);
        EXPECT_EQ(lease->loop(), on(i));
        auto results = co_await lease->ExecuteAsync(std::string("SELECT 2"));
        EXPECT_EQ(results[0].Value(0, 0), "2");
      });
    }
  }
  {
    // Workers of both loops share three connections; each lease is on its
    // worker's loop, and nothing is left behind.
    Pool pool(loops.executors(), TestConnectionString("Maximum Pool Size=3"));
    // Each loop gets a spawner whose end the test thread waits for through its own promise and
    // future.
    std::array<std::future<void>, 2> ended;
    std::array<std::promise<void>, 2> done;
    for (int i = 0; i < 2; ++i) {
      ended[i] = done[i].get_future();
      asio::co_spawn(
          loops[i],
          [&, i]() -> asio::awaitable<void> {
            std::vector<std::future<void>> leases;
            for (int n = 0; n < 10; ++n) {
              // use_future gives each lease coroutine a std::future; get() below rethrows any
              // failure it ended with.
              leases.push_back(asio::co_spawn(
                  loops[i],
                  [&, i]() -> asio::awaitable<void> {
                    PooledConnection lease = co_await pool.AcquireAsync();
                    EXPECT_EQ(lease->loop(), on(i));
                    co_await lease->ExecuteAsync(
                        std::string("SELECT pg_sleep(0.005)"));
                  },
                  asio::use_future));
            }
            // The futures are polled with a sleep between checks, because blocking in get() would
            // stall the loop that has to run the lease coroutines.
            while (!leases.empty()) {
              if (leases.back().wait_for(std::chrono::seconds(0)) ==
                  std::future_status::ready) {
                leases.back().get();
                leases.pop_back();
              } else {
                co_await Sleep(std::chrono::milliseconds(5));
              }
            }
          },
          [&done, i](std::exception_ptr failure) {
            if (failure) {
              done[i].set_exception(failure);
            } else {
              done[i].set_value();
            }
          });
    }
    // The test thread waits for both spawners to finish before reading the statistics.
    for (auto& end : ended) end.get();
    const PoolStatistics statistics = pool.Statistics();
    EXPECT_EQ(statistics.in_use, 0);
    EXPECT_EQ(statistics.waiting, 0);
    EXPECT_LE(statistics.idle, 3);
  }
}

}  // namespace
}  // namespace quorvex::pg
