#include "platform/async/single_holder_lock.hpp"

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

namespace quorvex::async {

namespace asio = boost::asio;

// A queued waiter sleeps on a timer that never expires by itself; the
// releasing side wakes it by cancelling the timer from the waiter's own
// executor. `granted` (guarded by the lock's mutex) tells a wake-up that
// carries the lock from one caused by cancellation.
struct SingleHolderLock::Waiter {
  explicit Waiter(const asio::any_io_executor& executor)
      : executor(executor),
        timer(executor, asio::steady_timer::time_point::max()) {}

  asio::any_io_executor executor;
  asio::steady_timer timer;
  bool granted = false;
};

SingleHolderLock::Holder& SingleHolderLock::Holder::operator=(
    Holder&& other) noexcept {
  if (this != &other) {
    Release();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

void SingleHolderLock::Holder::Release() {
  if (lock_ != nullptr) {
    std::exchange(lock_, nullptr)->Unlock();
  }
}

asio::awaitable<SingleHolderLock::Holder> SingleHolderLock::Acquire() {
  if (Holder free = TryAcquire(); free.owns()) co_return free;
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard guard(mutex_);
    if (!held_) {
      held_ = true;
      co_return Holder(this);
    }
    waiters_.push_back(waiter);
  }
  boost::system::error_code error;
  try {
    co_await waiter->timer.async_wait(asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    error = e.code();
  }
  {
    std::lock_guard guard(mutex_);
    if (waiter->granted) co_return Holder(this);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
  }
  // Not granted, so the wait ended by cancellation of this coroutine.
  throw boost::system::system_error(error ? error
                                          : asio::error::operation_aborted);
}

SingleHolderLock::Holder SingleHolderLock::TryAcquire() {
  std::lock_guard guard(mutex_);
  if (held_) return Holder();
  held_ = true;
  return Holder(this);
}

bool SingleHolderLock::held() const {
  std::lock_guard guard(mutex_);
  return held_;
}

void SingleHolderLock::Unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard guard(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the first waiter: held_ stays true.
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;
  }
  asio::post(next->executor, [next] { next->timer.cancel(); });
}

}  // namespace quorvex::async
