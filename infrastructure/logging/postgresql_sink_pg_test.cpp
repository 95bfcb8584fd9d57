/*
 * Tests PostgreSqlSink against a fresh database per test. Each test builds its options through
 * OptionsFor and emits events made by EventNumber inside an inner scope, so the sink is destroyed
 * before the table is read back through a Session. The checks cover both the rows and the text the
 * sink wrote to its error stream. OptionsFor sets the period to one hour, so rows can only reach
 * the table through full batches, Flush or the close, and every count here relies on that close.
 * The error stream is a temporary file, read back after the sink is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/logging/postgresql_sink.hpp"
#include "platform/logging/logger.hpp"
#include "platform/testing/pg_database.hpp"

namespace quorvex::infrastructure::logging {
namespace {

using namespace std::string_literals;
using quorvex::logging::Level;
using quorvex::logging::LogEvent;

// What the sink wrote to its error stream.
class ErrorStream {
 public:
  // The temporary file is owned here and closed in the destructor; get() only lends it to the
  // sink, so an ErrorStream is declared before, and outlives, every sink that writes to it.
  ErrorStream() : file_(std::tmpfile()) {}
  ~ErrorStream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string Text() const {
    // Flushing and rewinding first makes everything written through the shared FILE* visible and
    // read from the start.
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
      text.append(buffer, n);
    }
    return text;
  }

 private:
  std::FILE* file_;
};

// The table is always app_logs, which every query below reads; batch_size and queue_limit are left
// to each test.
PostgreSqlSinkOptions OptionsFor(const std::string& connection_string,
                                 const ErrorStream& errors) {
  PostgreSqlSinkOptions options;
  options.connection_string = pg::ConnectionString::Parse(connection_string);
  options.table_name = "app_logs";
  // Nothing is written by the period: only full batches and the close.
  options.period = std::chrono::hours(1);
  options.wait_limit = std::chrono::seconds(20);
  options.error_stream = errors.get();
  return options;
}

// Timestamps are a fixed base plus i microseconds, so ORDER BY timestamp returns events in index
// order, and the Index property gives each event a distinct key for the DISTINCT counts.
LogEvent EventNumber(int i) {
  LogEvent event;
  event.timestamp = std::chrono::system_clock::time_point(
      std::chrono::microseconds(1'700'000'000'000'000LL + i));
  event.level = Level::kInformation;
  event.category = "Tests";
  event.message_template = "Event {Index}";
  event.message = "Event " + std::to_string(i);
  event.properties = {{"Index", i}};
  return event;
}

// Event 0 carries NUL bytes and invalid UTF-8 in every text field, in a property key and in a
// property value, plus extreme numeric properties. With batch_size 100 and 250 events, two full
// batches go out while emitting and the last 50 only at the close.
TEST(PostgreSqlSinkPgTest, InvalidTextAndNulAreWrittenAndNothingIsLostAtExit) {
  testing::FreshDatabase database("velmora_logsink");
  ErrorStream errors;
  {
    PostgreSqlSinkOptions options =
        OptionsFor(database.connection_string(), errors);
    options.batch_size = 100;
    PostgreSqlSink sink(std::move(options));

    LogEvent odd = EventNumber(0);
    odd.level = Level::kWarning;
    odd.category = "Cat\xFFgory";
    // The s suffix keeps the embedded NUL in the std::string; a plain literal would end the string
    // at it.
    odd.message_template = "Bad {Text}\0!"s;
    odd.message = "Bad a\0b\xC3(\xED\xA0\x80"s;
    odd.failure =
        quorvex::logging::Failure{"std::runtime_error", "bro\0ken \xF8"s};
    // Covers the largest uint64, a NaN double and a null value, which the read-back expects as the
    // full decimal text, 'NaN' and a JSON null.
    odd.properties = {
        {"Index", 0},         {"Text", "a\0b\xC3("s},
        {"Key\xFE", true},    {"Count", std::uint64_t{18446744073709551615ULL}},
        {"Ratio", 0.5},       {"Nothing", nullptr},
        {"Odd", std::nan("")}};
    sink.Emit(odd);
    for (int i = 1; i < 250; ++i) sink.Emit(EventNumber(i));
    // The last 50 are still queued; leaving the scope must write them.
  }

  testing::Session session(database.connection_string());
  // 250 rows and 250 distinct indexes show that no event was lost or written twice.
  EXPECT_EQ(session.Value("SELECT count(*) FROM app_logs"), "250");
  EXPECT_EQ(session.Value("SELECT count(DISTINCT properties->>'Index') FROM "
                          "app_logs"),
            "250");
  // r is U+FFFD in UTF-8, the replacement each invalid run of bytes is expected to become, while
  // NUL bytes simply vanish.
  const std::string r = "\xEF\xBF\xBD";
  // The row comes back as fields joined by '|'; the exception column is expected to hold the
  // failure's type and text joined by ': '.
  EXPECT_EQ(
      session.Rows("SELECT level, category, message, message_template, "
                   "exception FROM app_logs WHERE properties->>'Index' = '0'"),
      std::vector<std::string>{"Warning|Cat" + r + "gory|Bad ab" + r + "(" + r +
                               "|Bad {Text}!|std::runtime_error: broken " + r});
  EXPECT_EQ(
      session.Rows(
          "SELECT properties->>'Text', properties->>('Key' || chr(65533)),"
          " properties->>'Count', properties->>'Ratio',"
          " jsonb_typeof(properties->'Nothing'), properties->>'Odd',"
          " to_char(timestamp AT TIME ZONE 'UTC',"
          " 'YYYY-MM-DD HH24:MI:SS.US')"
          " FROM app_logs WHERE properties->>'Index' = '0'"),
      std::vector<std::string>{"ab" + r +
                               "(|true|18446744073709551615|"
                               "0.5|null|NaN|2023-11-14 22:13:20.000000"});
  // Only event 0 has a failure and a non-Information level, so exactly the other 249 must match.
  EXPECT_EQ(session.Value("SELECT count(*) FROM app_logs WHERE exception IS "
                          "NULL AND level = 'Information'"),
            "249");
  // An empty error stream means the sink reported no failure of its own.
  EXPECT_EQ(errors.Text(), "");
}

// Four threads emit 250 events each with disjoint indexes and call Flush concurrently while
// batch_size 50 forces many batch writes; all 1000 distinct indexes must arrive.
TEST(PostgreSqlSinkPgTest, EventsFromManyThreadsAllArrive) {
  testing::FreshDatabase database("velmora_logsink");
  ErrorStream errors;
  {
    PostgreSqlSinkOptions options =
        OptionsFor(database.connection_string(), errors);
    options.batch_size = 50;
    PostgreSqlSink sink(std::move(options));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // sink is captured by reference; joining every thread before the scope ends keeps it alive
      // while they emit.
      threads.emplace_back([&sink, t] {
        for (int i = 0; i < 250; ++i) sink.Emit(EventNumber(t * 250 + i));
        sink.Flush();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  testing::Session session(database.connection_string());
  EXPECT_EQ(session.Value("SELECT count(DISTINCT properties->>'Index') FROM "
                          "app_logs"),
            "1000");
  EXPECT_EQ(errors.Text(), "");
}

// With queue_limit 5 and a batch size never reached, events 5 to 7 are dropped at once instead of
// blocking Emit, so the count is 3 right after the loop. Flush empties the queue, event 8 fits
// again, and the table holds 0 to 4 and 8.
TEST(PostgreSqlSinkPgTest, FullQueueDropsAndCountsWithoutWaiting) {
  testing::FreshDatabase database("velmora_logsink");
  ErrorStream errors;
  {
    PostgreSqlSinkOptions options =
        OptionsFor(database.connection_string(), errors);
    options.batch_size = 1000;
    options.queue_limit = 5;
    PostgreSqlSink sink(std::move(options));
    for (int i = 0; i < 8; ++i) sink.Emit(EventNumber(i));
    EXPECT_EQ(sink.dropped_count(), 3u);
    sink.Flush();
    sink.Emit(EventNumber(8));
  }
  testing::Session session(database.connection_string());
  EXPECT_EQ(session.Column("SELECT properties->>'Index' FROM app_logs ORDER BY "
                           "timestamp"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "8"}));
  EXPECT_NE(errors.Text().find("dropped 3 log events"), std::string::npos)
      << errors.Text();
}

// Port 1 refuses connections, so every write of the sink fails and only the error stream shows it.
TEST(PostgreSqlSinkPgTest, OwnFailuresGoToTheErrorStreamWithoutSecrets) {
  ErrorStream errors;
  {
    PostgreSqlSinkOptions options = OptionsFor(
        "Host=127.0.0.1;Port=1;Username=u;Password=s3cret;Timeout=5", errors);
    PostgreSqlSink sink(std::move(options));
    // Through a logger: the failure must not come back into it.
    quorvex::logging::LoggerOptions logger_options;
    // The sink lives on the stack, so it is shared with the logger through a shared_ptr whose
    // deleter does nothing; the logger must never delete it.
    logger_options.sinks.push_back(
        std::shared_ptr<quorvex::logging::Sink>(&sink, [](auto*) {}));
    const auto logger = quorvex::logging::Logger::Create(logger_options);
    logger.Information("one {Index}", 1);
    logger.Flush();
    logger.Close();
  }
  const std::string text = errors.Text();
  EXPECT_NE(text.find("could not write to the table app_logs"),
            std::string::npos)
      << text;
  // The report must count the lost event and must not repeat the password from the connection
  // string.
  EXPECT_NE(text.find("1 log events are lost"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvex::infrastructure::logging
