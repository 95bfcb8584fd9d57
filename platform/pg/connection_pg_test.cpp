/*
 * Integration tests against a live PostgreSQL server reached through TestConnectionString. Each
 * test runs a coroutine under RunAsync, opens its own connection and checks one behaviour:
 * multi-statement results, server errors, typed parameters, pipelines, notices, failed connects,
 * host resolution and cancellation.
 */
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "platform/pg/connection.hpp"
#include "platform/pg/error.hpp"
#include "platform/pg/oids.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::pg {
namespace {

namespace asio = boost::asio;
using testing::RunAsync;
using testing::TestConnectionString;

using oids::kInt4;
using oids::kText;
using oids::kTimestampTz;

// Three statements give three results. The CREATE has no rows but keeps its tag, and the NULL
// column reads as null rather than as empty text.
TEST(ConnectionPgTest, MultiStatementTextGivesEveryResultInOrder) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    std::vector<Result> results = co_await connection->ExecuteAsync(
        std::string("SELECT 1 AS a; CREATE TEMP TABLE t (i int); "
                    "SELECT 'b' AS b, NULL::int AS c"));
    CO_ASSERT_TRUE(results.size() == 3u);
    EXPECT_TRUE(results[0].HasRows());
    EXPECT_EQ(results[0].ColumnName(0), "a");
    EXPECT_EQ(results[0].Value(0, 0), "1");
    EXPECT_FALSE(results[1].HasRows());
    EXPECT_EQ(results[1].CommandTag(), "CREATE TABLE");
    EXPECT_EQ(results[2].ColumnIndex("c"), 1);
    EXPECT_EQ(results[2].Value(0, 0), "b");
    EXPECT_TRUE(results[2].IsNull(0, 1));
    EXPECT_TRUE(connection->IsIdle());
  });
}

// The error comes from the second of three statements, so the third never runs. The answer is
// still read to its end, which leaves the session idle for the next query.
TEST(ConnectionPgTest, ServerErrorCarriesSqlStateAndLeavesTheSessionUsable) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    try {
      co_await connection->ExecuteAsync(
          std::string("SELECT 1; SELECT * FROM no_such_table_here; SELECT 3"));
      ADD_FAILURE() << "no error";
    } catch (const ServerError& e) {
      EXPECT_EQ(e.sql_state(), "42P01");
      EXPECT_EQ(std::string(e.what()),
                "42P01: relation \"no_such_table_here\" does not exist");
      EXPECT_EQ(e.fields().severity, "ERROR");
    }
    EXPECT_TRUE(connection->IsIdle());
    // (Queries are built apart from co_await: g++ 12 miscompiles braced
    // lists inside a co_await expression.)
    Query query{"SELECT $1::int + 1", {kInt4}, {"41"}};
    Result result = co_await connection->ExecuteAsync(query);
    EXPECT_EQ(result.Value(0, 0), "42");
  });
}

// Values go as text with explicit types. The quotes pass through unchanged, the +02 timestamp
// reads back as 01:04:05+00 because the session zone is UTC, and the NULL fourth value makes IS
// NULL true.
TEST(ConnectionPgTest, TypedParametersAndTimestampsInUtc) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    // Whatever the server's own zone, timestamps read back in UTC.
    Query query{"SELECT $1 || 'x', $2, $3, $4 IS NULL",
                {kText, kInt4, kTimestampTz, kText},
                {"a'b\"c", "7", "2024-01-02 03:04:05.123456+02", std::nullopt}};
    Result result = co_await connection->ExecuteAsync(query);
    EXPECT_EQ(result.Value(0, 0), "a'b\"cx");
    EXPECT_EQ(result.Value(0, 1), "7");
    EXPECT_EQ(result.Value(0, 2), "2024-01-02 01:04:05.123456+00");
    EXPECT_EQ(result.Value(0, 3), "t");
    EXPECT_EQ(result.ColumnType(2), kTimestampTz);
  });
}

// Division by zero fails the second query. Only the first result is kept, the third query is
// skipped, and the implicit transaction rolls back the first insert, so the count is 0.
TEST(ConnectionPgTest, PipelineStopsAtTheFailureAndRollsBackItsBatch) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    co_await connection->ExecuteAsync(
        std::string("CREATE TEMP TABLE p (i int)"));
    std::vector<Query> queries = {
        {"INSERT INTO p VALUES ($1) RETURNING i", {kInt4}, {"1"}},
        {"SELECT 1 / $1::int", {kInt4}, {"0"}},
        {"INSERT INTO p VALUES ($1)", {kInt4}, {"3"}},
    };
    PipelineResult out = co_await connection->PipelineAsync(queries);
    CO_ASSERT_TRUE(out.results.size() == 1u);
    EXPECT_EQ(out.results[0].Value(0, 0), "1");
    CO_ASSERT_TRUE(out.failure);
    try {
      std::rethrow_exception(out.failure);
    } catch (const ServerError& e) {
      EXPECT_EQ(e.sql_state(), "22012");
    }
    EXPECT_TRUE(connection->IsIdle());
    auto count = co_await connection->ExecuteAsync(
        std::string("SELECT count(*) FROM p"));
    EXPECT_EQ(count[0].Value(0, 0), "0");

    // A transaction opened inside the pipeline stays open after it.
    std::vector<Query> transactional = {
        {"BEGIN ISOLATION LEVEL READ COMMITTED", {}, {}},
        {"INSERT INTO p VALUES ($1)", {kInt4}, {"5"}},
    };
    // Both queries succeed and the BEGIN leaves a transaction open. ResetAsync rolls it back, so
    // the inserted 5 is gone and the count stays 0.
    out = co_await connection->PipelineAsync(transactional);
    EXPECT_EQ(out.results.size(), 2u);
    EXPECT_FALSE(out.failure);
    EXPECT_TRUE(connection->InTransaction());
    co_await connection->ResetAsync();
    EXPECT_TRUE(connection->IsIdle());
    count = co_await connection->ExecuteAsync(
        std::string("SELECT count(*) FROM p"));
    EXPECT_EQ(count[0].Value(0, 0), "0");
  });
}

// The DO block raises its notice during the command, and the handler receives the severity, the
// code 00000 and the formatted message.
TEST(ConnectionPgTest, NoticesReachTheHandler) {
  RunAsync([]() -> asio::awaitable<void> {
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    std::vector<Notice> notices;
    connection->SetNoticeHandler(
        [&notices](const Notice& notice) { notices.push_back(notice); });
    co_await connection->ExecuteAsync(
        std::string("DO $$ BEGIN RAISE NOTICE 'hello %', 1; END $$"));
    CO_ASSERT_TRUE(notices.size() == 1u);
    EXPECT_EQ(notices[0].severity, "NOTICE");
    EXPECT_EQ(notices[0].sql_state, "00000");
    EXPECT_EQ(notices[0].message, "hello 1");
  });
}

// The refused connect must fail with the connect message, and the libpq text appended to it must
// not contain the password.
TEST(ConnectionPgTest, FailedConnectNamesNoSecret) {
  RunAsync([]() -> asio::awaitable<void> {
    // Port 1 on the loopback refuses at once.
    ConnectionString cs = ConnectionString::Parse(
        "Host=127.0.0.1;Port=1;Username=u;Password=s3cr3t;Timeout=5");
    try {
      co_await Connection::ConnectAsync(cs);
      ADD_FAILURE() << "connected";
    } catch (const ConnectionError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("Could not connect"), std::string::npos)
          << message;
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
  });
}

// localhost is a name, not an address, so it goes through ResolveHost and reaches libpq as
// hostaddr.
TEST(ConnectionPgTest, HostNameIsResolvedBeforeConnecting) {
  RunAsync([]() -> asio::awaitable<void> {
    // The test server runs on this machine; the last Host given wins.
    auto connection = co_await Connection::ConnectAsync(
        TestConnectionString("Host=localhost"));
    auto results = co_await connection->ExecuteAsync(std::string("SELECT 1"));
    EXPECT_EQ(results[0].Value(0, 0), "1");
  });
}

// The || operator cancels the sleeping command when the 100 ms timer wins (index 1).
// BreakUnlessDone then leaves the connection broken, so neither IsIdle nor CheckAlive accepts it.
TEST(ConnectionPgTest, CancelledCommandBreaksTheConnection) {
  RunAsync([]() -> asio::awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    auto connection = co_await Connection::ConnectAsync(TestConnectionString());
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::milliseconds(100));
    auto winner =
        co_await (connection->ExecuteAsync(std::string("SELECT pg_sleep(2)")) ||
                  timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(winner.index(), 1u);
    EXPECT_FALSE(connection->IsIdle());
    EXPECT_FALSE(connection->CheckAlive());
  });
}

}  // namespace
}  // namespace quorvex::pg
