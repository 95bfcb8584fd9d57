#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pg/connection.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::pg {

class Pool;
namespace detail {
struct PoolState;
}

// Exclusive use of one pooled connection, returned to its pool on
// destruction: kept for reuse only when idle and healthy (so a caller that
// leaves a transaction open or a command half-read loses the connection,
// which is closed), otherwise closed. Move-only; may outlive the Pool object
// it came from.
class PooledConnection {
 public:
  PooledConnection() = default;
  PooledConnection(PooledConnection&& other) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  ~PooledConnection();

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  explicit operator bool() const { return connection_ != nullptr; }

  // Returns the connection to the pool now.
  void Release();

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<detail::PoolState> pool,
                   std::unique_ptr<Connection> connection);

  std::shared_ptr<detail::PoolState> pool_;
  std::unique_ptr<Connection> connection_;
};

// Figures of a pool at one moment, for metrics.
struct PoolStatistics {
  int in_use = 0;   // handed out or being opened
  int idle = 0;     // open and waiting for use
  int waiting = 0;  // callers queued for a connection
  int maximum = 0;  // Maximum Pool Size
};

// A bounded pool of connections to one database, shared by any number of
// coroutines on any threads of its event loops (io_contexts). At most Maximum
// Pool Size connections exist at once; when all are in use, AcquireAsync waits
// in first-come order for one to come back, up to the connection string's
// Timeout. Connections are opened on demand and never closed for idleness.
// With Pooling=false every connection is closed on release.
//
// The pool is given its loops' own executors, never strands, since a pooled
// connection serves coroutines of many strands in turn. A connection is
// opened on the loop of the coroutine that asks for it (the first loop for
// a coroutine on none of them) and is handed out on that loop: idle
// connections already registered there come first, and one from another
// loop is moved over, so a request's database waits complete on its own
// thread. Idle connections are closed when the pool is destroyed;
// connections in use close when they come back. The pool, and every
// connection it gave out, must be gone before its io_contexts.
class Pool {
 public:
  Pool(boost::asio::any_io_executor executor,
       ConnectionString connection_string);
  // At least one loop.
  Pool(std::vector<boost::asio::any_io_executor> loops,
       ConnectionString connection_string);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Throws PoolTimeoutError when no connection came free in time,
  // ConnectionError when opening one failed, and the cancellation error of
  // Asio when the waiting coroutine was cancelled. None of these leaves a
  // connection taken.
  boost::asio::awaitable<PooledConnection> AcquireAsync();

  PoolStatistics Statistics() const;
  const ConnectionString& connection_string() const;

  // Given every notice of every connection of the pool; set it before the
  // first AcquireAsync.
  void SetNoticeHandler(std::function<void(const Notice&)> handler);
  // Told of every command run on the pool's connections; set it before the
  // first AcquireAsync.
  void SetCommandObserver(CommandObserver observer);

 private:
  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace quorvex::pg
