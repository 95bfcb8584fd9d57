#include "platform/pg/pool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/event_loop.hpp"
#include "platform/pg/error.hpp"

namespace asio = boost::asio;

namespace quorvex::pg {
namespace detail {

// A queued AcquireAsync. It is handed either a connection or, as nullptr,
// a free slot in which to open one. The channel has room for that one
// message, so a hand-over never waits.
struct Waiter {
  explicit Waiter(const asio::any_io_executor& executor)
      : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code,
                                              std::unique_ptr<Connection>)>
      channel;
};

struct PoolState {
  PoolState(std::vector<asio::any_io_executor> event_loops, ConnectionString cs)
      : loops(std::move(event_loops)),
        connection_string(std::move(cs)),
        maximum(connection_string.maximum_pool_size()) {
    if (loops.empty()) {
      throw std::invalid_argument("A pool needs at least one event loop.");
    }
  }

  // The index of `loop` among the pool's loops; the first for a loop that
  // is none of them.
  std::size_t IndexOf(const asio::execution_context* loop) const {
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (async::LoopOf(loops[i]) == loop) return i;
    }
    return 0;
  }

  // The most recently returned idle connection of loop `home`, or, when it
  // has none and no connection may be opened, of another loop. Under the
  // mutex.
  std::unique_ptr<Connection> TakeIdle(std::size_t home) {
    std::vector<std::unique_ptr<Connection>>* from = &idle[home];
    if (from->empty()) {
      if (open < maximum) return nullptr;
      for (auto& other : idle) {
        if (!other.empty()) {
          from = &other;
          break;
        }
      }
      if (from->empty()) return nullptr;
    }
    std::unique_ptr<Connection> connection = std::move(from->back());
    from->pop_back();
    --idle_count;
    return connection;
  }

  // Keeps an idle connection with the others of its loop. Under the mutex.
  void KeepIdle(std::unique_ptr<Connection> connection) {
    idle[IndexOf(connection->loop())].push_back(std::move(connection));
    ++idle_count;
  }

  // Takes back a connection (nullptr: the slot of one that failed or was
  // never opened) and passes it to the first waiter, keeps it idle, or
  // closes it.
  void Return(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> to_close;
    if (connection && !(connection_string.pooling() && connection->IsIdle())) {
      to_close = std::move(connection);
    }
    std::lock_guard lock(mutex);
    if (closed) {
      if (connection) to_close = std::move(connection);
      --open;
      return;
    }
    while (!waiters.empty()) {
      std::shared_ptr<Waiter> waiter = std::move(waiters.front());
      waiters.pop_front();
      // A refused hand-over means the waiter's wait was cancelled (the
      // channel then stops taking messages); the message stays ours.
      if (waiter->channel.try_send(boost::system::error_code(),
                                   std::move(connection))) {
        return;
      }
    }
    if (connection) {
      KeepIdle(std::move(connection));
    } else {
      --open;
    }
    // to_close is destroyed after the lock is released: its destructor runs
    // after the lock_guard's, being declared first.
  }

  const std::vector<asio::any_io_executor> loops;
  const ConnectionString connection_string;
  const int maximum;
  std::function<void(const Notice&)> notice_handler;
  CommandObserver command_observer;

  mutable std::mutex mutex;
  // Per loop, in the order of the loops; most recent last.
  std::vector<std::vector<std::unique_ptr<Connection>>> idle =
      std::vector<std::vector<std::unique_ptr<Connection>>>(loops.size());
  int idle_count = 0;
  std::deque<std::shared_ptr<Waiter>> waiters;
  int open = 0;  // idle, in use and being opened
  bool closed = false;
};

// A slot counted in `open` that no connection fills yet. Destroyed unfilled
// (the open failed, or the coroutine was cancelled at any co_await), it goes
// back to the pool.
class SlotReservation {
 public:
  explicit SlotReservation(std::shared_ptr<PoolState> state)
      : state_(std::move(state)) {}
  ~SlotReservation() {
    if (state_) state_->Return(nullptr);
  }
  SlotReservation(const SlotReservation&) = delete;
  SlotReservation& operator=(const SlotReservation&) = delete;

  // Hands the slot to `connection`.
  std::shared_ptr<PoolState> Fill() { return std::move(state_); }

 private:
  std::shared_ptr<PoolState> state_;
};

// A waiter in the queue. Destroyed before it has received its hand-over
// (timed out, cancelled, or unwound at any co_await), it leaves the queue,
// or gives back what was handed to it meanwhile, so nothing leaks.
class QueuedWaiter {
 public:
  QueuedWaiter(std::shared_ptr<PoolState> state, std::shared_ptr<Waiter> waiter)
      : state_(std::move(state)), waiter_(std::move(waiter)) {}
  ~QueuedWaiter() {
    if (!received_) Withdraw();
  }
  QueuedWaiter(const QueuedWaiter&) = delete;
  QueuedWaiter& operator=(const QueuedWaiter&) = delete;

  void Received() { received_ = true; }

 private:
  void Withdraw() {
    bool handed_over = false;
    std::unique_ptr<Connection> late;
    {
      std::lock_guard lock(state_->mutex);
      auto& waiters = state_->waiters;
      for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (*it == waiter_) {
          waiters.erase(it);
          return;
        }
      }
      // Already taken off the queue: its hand-over is in the channel.
      waiter_->channel.try_receive(
          [&](boost::system::error_code e, std::unique_ptr<Connection> c) {
            handed_over = !e;
            late = std::move(c);
          });
    }
    if (handed_over) state_->Return(std::move(late));
  }

  std::shared_ptr<PoolState> state_;
  std::shared_ptr<Waiter> waiter_;
  bool received_ = false;
};

}  // namespace detail

namespace {

using detail::PoolState;
using detail::QueuedWaiter;
using detail::SlotReservation;
using detail::Waiter;

asio::awaitable<std::unique_ptr<Connection>> Connect(
    const std::shared_ptr<PoolState>& state, asio::any_io_executor loop) {
  std::unique_ptr<Connection> connection =
      co_await Connection::ConnectAsync(state->connection_string, loop);
  if (state->notice_handler) {
    connection->SetNoticeHandler(state->notice_handler);
  }
  if (state->command_observer) {
    connection->SetCommandObserver(state->command_observer);
  }
  co_return connection;
}

}  // namespace

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> pool,
                                   std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

PooledConnection& PooledConnection::operator=(
    PooledConnection&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

PooledConnection::~PooledConnection() { Release(); }

void PooledConnection::Release() {
  if (!pool_) return;
  std::shared_ptr<detail::PoolState> pool = std::move(pool_);
  pool->Return(std::move(connection_));
}

Pool::Pool(asio::any_io_executor executor, ConnectionString connection_string)
    : Pool(std::vector<asio::any_io_executor>{std::move(executor)},
           std::move(connection_string)) {}

Pool::Pool(std::vector<asio::any_io_executor> loops,
           ConnectionString connection_string)
    : state_(std::make_shared<PoolState>(std::move(loops),
                                         std::move(connection_string))) {}

Pool::~Pool() {
  std::vector<std::vector<std::unique_ptr<Connection>>> idle;
  std::deque<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->open -= state_->idle_count;
    state_->idle_count = 0;
    idle.swap(state_->idle);
    waiters.swap(state_->waiters);
    for (auto& waiter : waiters) {
      waiter->channel.try_send(asio::error::shut_down, nullptr);
    }
  }
}

asio::awaitable<PooledConnection> Pool::AcquireAsync() {
  std::shared_ptr<PoolState> state = state_;
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  const std::size_t home_index = state->IndexOf(async::LoopOf(executor));
  const asio::any_io_executor& home = state->loops[home_index];
  std::shared_ptr<Waiter> waiter;
  std::unique_ptr<Connection> candidate;
  bool open_new = false;
  while (true) {
    {
      std::lock_guard lock(state->mutex);
      candidate = state->TakeIdle(home_index);
      if (!candidate && state->open < state->maximum) {
        ++state->open;
        open_new = true;
      } else if (!candidate) {
        waiter = std::make_shared<Waiter>(executor);
        state->waiters.push_back(waiter);
      }
    }
    if (!candidate) break;
    candidate->MoveToLoop(home);
    // The server may have closed an idle session (restart, idle timeout).
    if (candidate->CheckAlive()) {
      co_return PooledConnection(state, std::move(candidate));
    }
    candidate.reset();
    // The dead connection's slot is ours: open a new one in it.
    open_new = true;
    break;
  }
  if (open_new) {
    SlotReservation slot(state);
    std::unique_ptr<Connection> connection = co_await Connect(state, home);
    co_return PooledConnection(slot.Fill(), std::move(connection));
  }

  QueuedWaiter queued(state, waiter);
  boost::system::error_code ec;
  std::unique_ptr<Connection> granted;
  bool timed_out = false;
  const int timeout = state->connection_string.timeout_seconds();
  if (timeout > 0) {
    asio::steady_timer timer(executor, std::chrono::seconds(timeout));
    // The two completions must not race each other's cancellation.
    auto strand = asio::make_strand(executor);
    auto [order, receive_ec, connection, timer_ec] =
        co_await asio::experimental::make_parallel_group(
            waiter->channel.async_receive(
                asio::bind_executor(strand, asio::deferred)),
            timer.async_wait(asio::bind_executor(strand, asio::deferred)))
            .async_wait(asio::experimental::wait_for_one(),
                        asio::use_awaitable);
    ec = receive_ec;
    granted = std::move(connection);
    timed_out = order[0] == 1 && !timer_ec;
  } else {
    auto [receive_ec, connection] = co_await waiter->channel.async_receive(
        asio::as_tuple(asio::use_awaitable));
    ec = receive_ec;
    granted = std::move(connection);
  }
  if (ec == asio::error::shut_down) {
    queued.Received();
    throw ConnectionError("The connection pool is closed.");
  }
  if (ec && timed_out) {
    throw PoolTimeoutError("Timed out after " + std::to_string(timeout) +
                           " s waiting for a database connection; all " +
                           std::to_string(state->maximum) + " are in use.");
  }
  if (ec) throw boost::system::system_error(ec);
  queued.Received();
  if (granted) {
    granted->MoveToLoop(home);
    co_return PooledConnection(state, std::move(granted));
  }
  SlotReservation slot(state);
  std::unique_ptr<Connection> connection = co_await Connect(state, home);
  co_return PooledConnection(slot.Fill(), std::move(connection));
}

PoolStatistics Pool::Statistics() const {
  std::lock_guard lock(state_->mutex);
  PoolStatistics statistics;
  statistics.idle = state_->idle_count;
  statistics.in_use = state_->open - statistics.idle;
  statistics.waiting = static_cast<int>(state_->waiters.size());
  statistics.maximum = state_->maximum;
  return statistics;
}

const ConnectionString& Pool::connection_string() const {
  return state_->connection_string;
}

void Pool::SetNoticeHandler(std::function<void(const Notice&)> handler) {
  state_->notice_handler = std::move(handler);
}

void Pool::SetCommandObserver(CommandObserver observer) {
  state_->command_observer = std::move(observer);
}

}  // namespace quorvex::pg
