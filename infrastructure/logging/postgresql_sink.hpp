#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/logging/sink.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::infrastructure::logging {

struct PostgreSqlSinkOptions {
  pg::ConnectionString connection_string;
  // Must follow the identifier rule (ASCII letters, digits and "_").
  std::string table_name = "logs";
  std::size_t batch_size = 100;            // events per COPY, at least 1
  std::chrono::milliseconds period{2000};  // between writes, above 0
  std::size_t queue_limit = 10000;         // events waiting, at least 1
  // Creates the table, when missing, before the first write of each
  // connection.
  bool auto_create_table = true;
  // How long Flush and Close wait for the database at most.
  std::chrono::milliseconds wait_limit{30000};
  // Where the sink reports its own failures; borrowed, must outlive it.
  std::FILE* error_stream = stderr;
};

// Writes log events into one PostgreSQL table with the columns
//   timestamp timestamptz, level text, category text, message text,
//   message_template text, exception text, properties jsonb
// by binary COPY, in batches of at most batch_size, every period or as soon
// as a batch is full. Text is made valid for PostgreSQL (NUL removed,
// invalid UTF-8 replaced); the properties become one JSON object.
//
// Emit never waits for the database: it copies the event into a bounded
// queue, and when the queue holds queue_limit events the event is dropped
// and counted. The writing runs on a small event loop of the sink's own (the
// logger lives longer than the service's event loop, before and after it),
// one connection, opened when first needed and opened again after a
// failure. A batch that could not be written is tried again at the next
// period. The sink's own failures and drops are reported on error_stream,
// never through a logger; no report shows a password.
//
// Flush and Close write everything queued before they were called, waiting
// at most wait_limit; after Close (also run by the destructor) nothing more
// is written and what could not be written is reported as lost.
// Thread-safe.
class PostgreSqlSink final : public quorvex::logging::Sink {
 public:
  // Throws std::invalid_argument when an option is out of range or the
  // table name breaks the identifier rule. Opens no connection.
  explicit PostgreSqlSink(PostgreSqlSinkOptions options);
  ~PostgreSqlSink() override;
  PostgreSqlSink(const PostgreSqlSink&) = delete;
  PostgreSqlSink& operator=(const PostgreSqlSink&) = delete;

  void Emit(const quorvex::logging::LogEvent& event) override;
  void Flush() override;
  void Close() override;

  // Events dropped so far because the queue was full.
  std::uint64_t dropped_count() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex::infrastructure::logging
