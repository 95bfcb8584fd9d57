/*
 * Queues log events from any thread and writes them to a PostgreSQL table by binary COPY from one
 * coroutine on the sink's own io_context thread. Emit, Flush and Close share the queue and flags
 * in Impl under one mutex, and they wake the writer by posting a timer cancel onto that loop. Run
 * sleeps for a period unless work is pending, drains the queue in batches through WriteQueued and
 * WriteBatch, then resolves the flush promises of that round. Close sets stopping, waits for the
 * thread to set `finished`, then joins or detaches it.
 */
#include "infrastructure/logging/postgresql_sink.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "infrastructure/logging/valid_text.hpp"
#include "platform/async/spawn.hpp"
#include "platform/json/writer.hpp"
#include "platform/logging/level.hpp"
#include "platform/pg/binary_copy.hpp"
#include "platform/pg/connection.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace asio = boost::asio;

namespace quorvex::infrastructure::logging {
namespace {

using quorvex::logging::LogEvent;
using quorvex::logging::Property;

// Must match the seven columns of CreateTableSql and CopySql and the order in which Encode adds
// the fields.
constexpr std::int16_t kColumnCount = 7;

// The name goes into the SQL unquoted; the constructor accepts only plain identifiers.
std::string CreateTableSql(const std::string& table) {
  return "CREATE TABLE IF NOT EXISTS " + table +
         " (timestamp timestamptz, level text, category text, message text, "
         "message_template text, exception text, properties jsonb)";
}

std::string CopySql(const std::string& table) {
  return "COPY " + table +
         " (timestamp, level, category, message, message_template, exception, "
         "properties) FROM STDIN (FORMAT binary)";
}

// Sent on each new connection so the server reads the text Encode produces as UTF-8.
const std::string kClientEncoding = "SET client_encoding = 'UTF8'";

void AppendNumber(std::string& out, double value) {
  // jsonb holds only finite numbers.
  if (!std::isfinite(value)) {
    // Non-finite values are stored as JSON strings instead, so a NaN property reads "NaN".
    json::WriteString(out, std::isnan(value) ? "NaN"
                           : value > 0       ? "Infinity"
                                             : "-Infinity");
    return;
  }
  // 32 bytes fit the shortest round-trip form of any double, so to_chars fills the buffer without
  // running out of room.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Builds one JSON object in property order; duplicate names are written as they come, and jsonb
// keeps the last of them. No properties give "{}".
std::string PropertiesJson(const std::vector<Property>& properties) {
  std::string out = "{";
  bool first = true;
  for (const Property& property : properties) {
    if (!first) out.push_back(',');
    first = false;
    json::WriteString(out, ValidPostgresText(property.name));
    out.push_back(':');
    std::visit(
        [&out](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            out += "null";
          } else if constexpr (std::is_same_v<T, bool>) {
            out += value ? "true" : "false";
          } else if constexpr (std::is_same_v<T, double>) {
            AppendNumber(out, value);
          } else if constexpr (std::is_same_v<T, std::string>) {
            json::WriteString(out, ValidPostgresText(value));
          } else {
            // Every alternative not matched above is written as an integer through to_chars.
            AppendInteger(out, value);
          }
        },
        property.value.data());
  }
  out.push_back('}');
  return out;
}

// One COPY binary payload for the whole batch, with one row per event.
std::string Encode(const std::vector<LogEvent>& batch) {
  pg::BinaryCopyWriter writer;
  for (const LogEvent& event : batch) {
    writer.StartRow(kColumnCount);
    writer.AddTimestampTz(event.timestamp);
    writer.AddText(quorvex::logging::LevelName(event.level));
    writer.AddText(ValidPostgresText(event.category));
    writer.AddText(ValidPostgresText(event.message));
    writer.AddText(ValidPostgresText(event.message_template));
    // The exception column holds "type: message", or SQL NULL when the event has no failure.
    if (event.failure) {
      writer.AddText(ValidPostgresText(event.failure->type + ": " +
                                       event.failure->message));
    } else {
      writer.AddNull();
    }
    writer.AddJsonb(PropertiesJson(event.properties));
  }
  return writer.Finish();
}

}  // namespace

struct PostgreSqlSink::Impl {
  explicit Impl(PostgreSqlSinkOptions o)
      : options(std::move(o)),
        create_sql(CreateTableSql(options.table_name)),
        copy_sql(CopySql(options.table_name)),
        timer(io) {}

  void Report(const std::string& line) {
    std::fprintf(options.error_stream, "PostgreSQL log sink: %s\n",
                 line.c_str());
    std::fflush(options.error_stream);
  }

  // Wakes the writer now instead of at the end of its period.
  void PostWake() {
    // The flag is cleared on the loop thread, so an Emit that fills a batch after this point posts
    // a fresh wake; a wake from Flush or Close never set the flag.
    asio::post(io, [this] {
      {
        std::lock_guard lock(mutex);
        wake_posted = false;
      }
      // Cancelling ends a pending async_wait early; with no wait pending it does nothing, and Run
      // decides from the queue and flags before it waits.
      timer.cancel();
    });
  }

  asio::awaitable<void> Run() {
    while (true) {
      bool wait = false;
      {
        std::lock_guard lock(mutex);
        // It sleeps only when nothing is pending: a full batch, a flush request or a stop each
        // skip the wait.
        wait = !stopping && queue.size() < options.batch_size &&
               flush_waiters.empty();
      }
      // No wake can slip in between the test and the wait: wakes run on
      // this loop's only thread.
      if (wait) {
        timer.expires_after(options.period);
        // as_tuple keeps the cancellation error from throwing, so a wake and an expiry continue
        // the same way.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      bool stop = false;
      std::vector<std::promise<void>> waiters;
      {
        std::lock_guard lock(mutex);
        // Waiters are taken before writing, so a Flush registered during this round is resolved
        // only after the next one.
        waiters.swap(flush_waiters);
        stop = stopping;
      }
      co_await WriteQueued(stop);
      ReportDrops();
      // Waiters are released even when the round failed, so a Flush does not wait out retries.
      for (std::promise<void>& waiter : waiters) waiter.set_value();
      if (stop) break;
    }
    connection.reset();
  }

  // Writes what is queued in batches; stops at the first failure. In the
  // final round a failure loses what is left, and says so.
  asio::awaitable<void> WriteQueued(bool final_round) {
    while (true) {
      // A batch that failed last time goes first, topped up from the queue to batch_size, which
      // keeps the events in order.
      std::vector<LogEvent> batch = std::move(retry);
      retry.clear();
      {
        std::lock_guard lock(mutex);
        while (batch.size() < options.batch_size && !queue.empty()) {
          batch.push_back(std::move(queue.front()));
          queue.pop_front();
        }
      }
      // Returns once the queue is empty; each successful batch loops straight on, so a backlog is
      // written within one round.
      if (batch.empty()) co_return;
      std::string failure;
      try {
        co_await WriteBatch(batch);
        if (failing) Report("writing again.");
        failing = false;
        continue;
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown failure";
      }
      // After any failure the connection is dropped, so the next write reconnects and runs the
      // setup statements again.
      connection.reset();
      if (final_round) {
        // With a failed batch of 100 and 250 still queued, 350 events are reported lost.
        std::size_t lost = batch.size();
        {
          std::lock_guard lock(mutex);
          lost += queue.size();
          queue.clear();
        }
        Report("could not write to the table " + options.table_name + ": " +
               failure + "; " + std::to_string(lost) + " log events are lost.");
        co_return;
      }
      // Only the first failure in a row is reported; the next success prints "writing again.".
      if (!failing) {
        Report("could not write to the table " + options.table_name + ": " +
               failure + "; trying again every period.");
      }
      failing = true;
      retry = std::move(batch);
      co_return;
    }
  }

  asio::awaitable<void> WriteBatch(const std::vector<LogEvent>& batch) {
    // Connecting, setting the encoding and creating the table happen only without an open
    // connection; a failure in any of them reaches WriteQueued, which drops the connection.
    if (!connection) {
      connection =
          co_await pg::Connection::ConnectAsync(options.connection_string);
      co_await connection->ExecuteAsync(kClientEncoding);
      if (options.auto_create_table) {
        co_await connection->ExecuteAsync(create_sql);
      }
    }
    const std::string data = Encode(batch);
    co_await connection->CopyInAsync(copy_sql, data);
  }

  void ReportDrops() {
    std::uint64_t fresh = 0;
    {
      std::lock_guard lock(mutex);
      // Counts only drops since the last report: 5 reported before and 12 in total now gives 7.
      fresh = dropped - reported_dropped;
      reported_dropped = dropped;
    }
    if (fresh > 0) {
      Report("dropped " + std::to_string(fresh) + " log events: the queue of " +
             std::to_string(options.queue_limit) + " was full.");
    }
  }

  // Waits for `done` at most wait_limit; false when time ran out.
  bool WaitFor(std::future<void>& done) {
    return done.wait_for(options.wait_limit) == std::future_status::ready;
  }

  const PostgreSqlSinkOptions options;
  const std::string create_sql;
  const std::string copy_sql;
  // The event loop first: the timer and the connection go before it.
  asio::io_context io;
  asio::steady_timer timer;
  std::unique_ptr<pg::Connection> connection;  // writer only
  std::vector<LogEvent> retry;                 // writer only
  bool failing = false;                        // writer only

  // Guards the fields from queue to closed, which Emit, Flush, Close and dropped_count reach from
  // callers' threads.
  std::mutex mutex;
  std::deque<LogEvent> queue;
  std::vector<std::promise<void>> flush_waiters;
  std::uint64_t dropped = 0;
  std::uint64_t reported_dropped = 0;
  // Lets a burst of Emits post one wake instead of one per event.
  bool wake_posted = false;
  bool stopping = false;
  // Cleared by the loop thread after io.run returns, so a later Flush returns at once.
  bool running = true;
  bool closed = false;

  // Set by the thread as its last step; Close takes its future, and Close runs that part only
  // once.
  std::promise<void> finished;
  std::thread thread;
};

PostgreSqlSink::PostgreSqlSink(PostgreSqlSinkOptions options) {
  if (!shared::infrastructure::database::IsPlainIdentifier(
          options.table_name)) {
    throw std::invalid_argument(
        "The log table name may hold only ASCII letters, digits and '_'.");
  }
  // A batch size of 0 would leave every batch empty while Run never sleeps.
  if (options.batch_size == 0 || options.queue_limit == 0 ||
      options.period.count() <= 0) {
    throw std::invalid_argument(
        "The log sink needs a batch size and a queue limit of at least 1 and "
        "a period above 0.");
  }
  impl_ = std::make_shared<Impl>(std::move(options));
  std::shared_ptr<Impl> impl = impl_;
  async::SpawnWith(
      impl->io.get_executor(), [impl] { return impl->Run(); },
      [impl](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          impl->Report(std::string("stopped: ") + e.what());
        } catch (...) {
          impl->Report("stopped by an unknown failure.");
        }
      });
  // The thread keeps the state alive, so a Close that gave up waiting can
  // leave it behind safely.
  impl->thread = std::thread([impl] {
    // Returns once Run has finished; the waiters still left are then released so no Flush blocks
    // on a writer that is gone.
    impl->io.run();
    std::vector<std::promise<void>> waiters;
    {
      std::lock_guard lock(impl->mutex);
      impl->running = false;
      waiters.swap(impl->flush_waiters);
    }
    for (std::promise<void>& waiter : waiters) waiter.set_value();
    impl->finished.set_value();
  });
}

PostgreSqlSink::~PostgreSqlSink() { Close(); }

void PostgreSqlSink::Emit(const quorvex::logging::LogEvent& event) {
  // The copy is made before the lock is taken, so a dropped or ignored event still pays for it.
  LogEvent copy = event;
  std::lock_guard lock(impl_->mutex);
  // After Close has begun, events are ignored without being counted as dropped.
  if (impl_->stopping) return;
  if (impl_->queue.size() >= impl_->options.queue_limit) {
    ++impl_->dropped;
    return;
  }
  impl_->queue.push_back(std::move(copy));
  // Only a full batch wakes the writer; with batch_size 100, the 100th queued event posts the
  // wake.
  if (impl_->queue.size() >= impl_->options.batch_size && !impl_->wake_posted) {
    impl_->wake_posted = true;
    impl_->PostWake();
  }
}

void PostgreSqlSink::Flush() {
  std::future<void> done;
  {
    std::lock_guard lock(impl_->mutex);
    // Once the loop thread has ended or Close has begun, Flush returns without waiting.
    if (!impl_->running || impl_->stopping) return;
    impl_->flush_waiters.emplace_back();
    done = impl_->flush_waiters.back().get_future();
  }
  // Run sees the non-empty flush_waiters and skips its next wait even if this cancel found no wait
  // pending.
  impl_->PostWake();
  if (!impl_->WaitFor(done)) {
    impl_->Report("a flush gave up waiting for the database.");
  }
}

void PostgreSqlSink::Close() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) return;
    impl_->closed = true;
    // Emit stops queueing at once; Run sees the flag, writes one final round and ends.
    impl_->stopping = true;
  }
  impl_->PostWake();
  std::future<void> finished = impl_->finished.get_future();
  if (impl_->WaitFor(finished)) {
    impl_->thread.join();
    return;
  }
  std::size_t waiting = 0;
  {
    std::lock_guard lock(impl_->mutex);
    waiting = impl_->queue.size();
  }
  impl_->Report("closing gave up waiting for the database; " +
                std::to_string(waiting) + " log events may be lost.");
  // The detached thread may still finish writing after Close has returned.
  impl_->thread.detach();
}

std::uint64_t PostgreSqlSink::dropped_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

}  // namespace quorvex::infrastructure::logging
