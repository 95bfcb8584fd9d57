#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logging/logger.hpp"
#include "platform/pg/pool.hpp"

namespace quorvex::shared::infrastructure::database {

// A source of connections to one database: a bounded pool built from one
// connection string, and the logger of the concrete context's category.
// The host makes one of each kind at start-up and keeps it for the life of
// the process; all requests share it, and OpenConnectionAsync may be called
// from any number of coroutines at once. Connections are opened on the
// event loop (an io_context's own executor, never a strand) of the
// coroutine that asks, among those the context was made with. Contexts must
// be destroyed after every unit of work that uses them and before those
// io_contexts.
class DbContext {
 public:
  virtual ~DbContext() = default;
  DbContext(const DbContext&) = delete;
  DbContext& operator=(const DbContext&) = delete;

  // An open connection from the pool, given back when the lease ends.
  // Throws pg::PoolTimeoutError or pg::ConnectionError, and
  // pg::ConnectionStringError with the parser's message on every call when
  // the context's connection string could not be read.
  boost::asio::awaitable<pg::PooledConnection> OpenConnectionAsync();

  // In use, idle and waiting, for metrics (all zero without a pool).
  pg::PoolStatistics Statistics() const {
    return pool_ ? pool_->Statistics() : pg::PoolStatistics{};
  }
  // Told of every command run on the context's connections; set it before
  // the first OpenConnectionAsync.
  void SetCommandObserver(pg::CommandObserver observer) {
    if (pool_) pool_->SetCommandObserver(std::move(observer));
  }
  const logging::Logger& logger() const { return logger_; }
  // For display: the password shown as "****"; empty when the string could
  // not be read.
  std::string SafeConnectionString() const;

 protected:
  // Opens no connection and never throws for the text: a connection string
  // that cannot be read leaves the context without a pool, so that start-up
  // goes on and only the work that needs this database fails.
  DbContext(std::vector<boost::asio::any_io_executor> loops,
            std::string_view connection_string, logging::Logger logger);

 private:
  logging::Logger logger_;
  std::optional<pg::Pool> pool_;
  std::string unreadable_;  // the parser's message when there is no pool
};

// The main database: every write and most reads. Logs under kCategory,
// whatever the category of the logger it is given.
class MasterDbContext final : public DbContext {
 public:
  static constexpr std::string_view kCategory =
      "Quorvex.Shared.Infrastructure.Database.MasterDbContext";

  // At least one loop; a single executor is given as {executor}.
  MasterDbContext(std::vector<boost::asio::any_io_executor> loops,
                  std::string_view connection_string,
                  const logging::Logger& logger)
      : DbContext(std::move(loops), connection_string,
                  logger.ForCategory(kCategory)) {}
};

// The read replica (the main database when none is configured). Logs under
// kCategory, whatever the category of the logger it is given.
class ReplicaDbContext final : public DbContext {
 public:
  static constexpr std::string_view kCategory =
      "Quorvex.Shared.Infrastructure.Database.ReplicaDbContext";

  // At least one loop; a single executor is given as {executor}.
  ReplicaDbContext(std::vector<boost::asio::any_io_executor> loops,
                   std::string_view connection_string,
                   const logging::Logger& logger)
      : DbContext(std::move(loops), connection_string,
                  logger.ForCategory(kCategory)) {}
};

}  // namespace quorvex::shared::infrastructure::database
