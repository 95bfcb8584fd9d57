#include "shared/infrastructure/db/db_context.hpp"

#include <utility>

namespace quorvex::shared::infrastructure::database {

DbContext::DbContext(boost::asio::any_io_executor executor,
                     std::string_view connection_string, logging::Logger logger)
    : logger_(std::move(logger)),
      pool_(std::move(executor),
            pg::ConnectionString::Parse(connection_string)) {
  pool_.SetNoticeHandler([logger = logger_](const pg::Notice& notice) {
    logger.Debug("PostgreSQL {Severity} {SqlState}: {Message}", notice.severity,
                 notice.sql_state, notice.message);
  });
}

boost::asio::awaitable<pg::PooledConnection> DbContext::OpenConnectionAsync() {
  return pool_.AcquireAsync();
}

std::string DbContext::SafeConnectionString() const {
  return pool_.connection_string().ToSafeString();
}

}  // namespace quorvex::shared::infrastructure::database
