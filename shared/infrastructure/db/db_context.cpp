/*
 * Builds the shared pool from the parsed connection string or, when parsing fails, keeps the
 * parser's message so that every later OpenConnectionAsync throws it again. Server notices on
 * pooled connections are logged at debug level through a copy of the context's logger.
 */
#include "shared/infrastructure/db/db_context.hpp"

#include <utility>

namespace quorvex::shared::infrastructure::database {

DbContext::DbContext(std::vector<boost::asio::any_io_executor> loops,
                     std::string_view connection_string, logging::Logger logger)
    : logger_(std::move(logger)) {
  std::optional<pg::ConnectionString> parsed;
  try {
    parsed = pg::ConnectionString::Parse(connection_string);
  } catch (const pg::ConnectionStringError& e) {
    // Kept for OpenConnectionAsync to rethrow on each call; pool_ stays empty, so Statistics and
    // SafeConnectionString give their empty results.
    unreadable_ = e.what();
    return;
  }
  pool_.emplace(std::move(loops), std::move(*parsed));
  pool_->SetNoticeHandler([logger = logger_](const pg::Notice& notice) {
    logger.Debug("PostgreSQL {Severity} {SqlState}: {Message}", notice.severity,
                 notice.sql_state, notice.message);
  });
}

boost::asio::awaitable<pg::PooledConnection> DbContext::OpenConnectionAsync() {
  if (!pool_) throw pg::ConnectionStringError(unreadable_);
  co_return co_await pool_->AcquireAsync();
}

std::string DbContext::SafeConnectionString() const {
  return pool_ ? pool_->connection_string().ToSafeString() : std::string();
}

}  // namespace quorvex::shared::infrastructure::database
