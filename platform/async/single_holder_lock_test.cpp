/*
 * Tests SingleHolderLock under contention, through TryAcquire, and under cancellation. In the
 * contention test 40 coroutines on four threads each read a plain counter, yield and write it back
 * while an atomic counts who is inside, so two holders at once would show as an overlap or as lost
 * increments.
 */
#include "platform/async/single_holder_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>
#include <vector>

#include "platform/async/spawn.hpp"

namespace quorvex::async {
namespace {

namespace asio = boost::asio;

// Yields to the executor a few times so holders overlap in time.
asio::awaitable<void> Yield(int times) {
  for (int i = 0; i < times; ++i) {
    // Posting to the coroutine's own executor suspends it while it holds the lock, so coroutines
    // on the other threads get time to try Acquire in between.
    co_await asio::post(co_await asio::this_coro::executor,
                        asio::use_awaitable);
  }
}

struct Shared {
  SingleHolderLock lock;
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  int count = 0;  // guarded by `lock` only
};

asio::awaitable<void> Work(Shared* shared, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    SingleHolderLock::Holder holder = co_await shared->lock.Acquire();
    if (shared->inside.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
    // If two holders overlapped, both could read, say, 5 and both write 6, so the total would fall
    // short of 40 * 25 = 1000.
    const int seen = shared->count;
    co_await Yield(2);
    shared->count = seen + 1;
    // Leaves before the Holder is destroyed at the end of the iteration, so the next holder finds
    // inside at zero.
    shared->inside.fetch_sub(1);
  }
}

TEST(SingleHolderLockTest, OneHolderAtATimeAcrossThreads) {
  asio::io_context io;
  Shared shared;
  constexpr int kCoroutines = 40;
  constexpr int kRounds = 25;
  for (int i = 0; i < kCoroutines; ++i) {
    Spawn(io.get_executor(), Work(&shared, kRounds),
          [](std::exception_ptr) { ADD_FAILURE() << "worker failed"; });
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.overlaps.load(), 0);
  EXPECT_EQ(shared.count, kCoroutines * kRounds);
  EXPECT_FALSE(shared.lock.held());
}

TEST(SingleHolderLockTest, TryAcquireAndRelease) {
  SingleHolderLock lock;
  SingleHolderLock::Holder first = lock.TryAcquire();
  EXPECT_TRUE(first.owns());
  EXPECT_FALSE(lock.TryAcquire().owns());
  SingleHolderLock::Holder moved = std::move(first);
  EXPECT_FALSE(first.owns());
  moved.Release();
  EXPECT_FALSE(lock.held());
  // The temporary Holder releases at the end of this statement, which is why the lock is free
  // again on the next line.
  EXPECT_TRUE(lock.TryAcquire().owns());
  EXPECT_FALSE(lock.held());
}

// A cancelled waiter leaves the queue and the lock goes to the next one.
TEST(SingleHolderLockTest, CancelledWaiterNeverKeepsTheLock) {
  asio::io_context io;
  SingleHolderLock lock;
  SingleHolderLock::Holder held = lock.TryAcquire();
  asio::cancellation_signal cancel;
  bool cancelled = false;
  bool second_got_it = false;
  asio::co_spawn(
      asio::make_strand(io),
      [&]() -> asio::awaitable<void> {
        SingleHolderLock::Holder h = co_await lock.Acquire();
        ADD_FAILURE() << "a cancelled waiter was granted the lock";
      },
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
        cancelled = e != nullptr;
      }));
  SpawnWith(
      io.get_executor(),
      [&]() -> asio::awaitable<void> {
        SingleHolderLock::Holder h = co_await lock.Acquire();
        second_got_it = true;
      },
      [](std::exception_ptr) { ADD_FAILURE() << "second waiter failed"; });
  io.poll();
  // The terminal emit ends the first waiter's timer wait; the following poll lets Acquire drop it
  // from the queue and throw, so its completion gets a non-null exception.
  cancel.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(cancelled);
  // The main holder still has the lock, so the second waiter keeps waiting.
  EXPECT_FALSE(second_got_it);
  // Release hands the lock straight to the remaining waiter and posts its wake-up to that waiter's
  // executor, which run then executes.
  held.Release();
  io.run();
  EXPECT_TRUE(second_got_it);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace quorvex::async
