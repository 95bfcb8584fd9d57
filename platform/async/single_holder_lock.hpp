#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>

namespace quorvex::async {

// A lock that one coroutine at a time may hold, for use from any thread of
// an io_context. Waiting suspends the coroutine and never blocks a thread;
// waiters are granted the lock in the order they asked. A waiter whose
// coroutine is cancelled (per-operation cancellation or its executor
// stopping) leaves the queue and the failure propagates; if the lock was
// handed to it in the same moment, it passes the lock on, so a cancelled
// waiter never keeps the lock. The lock must outlive every holder and
// waiter.
class SingleHolderLock {
 public:
  // Ownership of the lock: releases it on destruction. Movable, not
  // copyable.
  class Holder {
   public:
    Holder() = default;
    Holder(Holder&& other) noexcept : lock_(other.lock_) {
      other.lock_ = nullptr;
    }
    Holder& operator=(Holder&& other) noexcept;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { Release(); }

    bool owns() const { return lock_ != nullptr; }
    // Releases early; does nothing when the lock is not owned.
    void Release();

   private:
    friend class SingleHolderLock;
    explicit Holder(SingleHolderLock* lock) : lock_(lock) {}
    SingleHolderLock* lock_ = nullptr;
  };

  SingleHolderLock() = default;
  SingleHolderLock(const SingleHolderLock&) = delete;
  SingleHolderLock& operator=(const SingleHolderLock&) = delete;

  // Waits, without time limit, until the lock is free and takes it.
  boost::asio::awaitable<Holder> Acquire();
  // Takes the lock only if it is free now.
  Holder TryAcquire();
  // Whether someone holds the lock at this instant (for tests and checks).
  bool held() const;

 private:
  struct Waiter;
  void Unlock();

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace quorvex::async
