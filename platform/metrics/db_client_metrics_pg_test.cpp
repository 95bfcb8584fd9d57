/*
 * Runs a real pool against a test database and sends one good and one failing command. It checks
 * the rendered pool figures while the connection is held and after it is released, and that
 * nothing from the connection string leaks into the text.
 */
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <string>
#include <vector>

#include "platform/metrics/db_client_metrics.hpp"
#include "platform/metrics/registry.hpp"
#include "platform/pg/error.hpp"
#include "platform/pg/pool.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::metrics {
namespace {

namespace asio = boost::asio;

TEST(DbClientMetricsPgTest, CommandsOfAPoolAreTimedAndFailuresCounted) {
  Registry registry;
  DbClientMetrics metrics(registry);
  std::string while_in_use;
  std::string idle;
  std::vector<std::string> connection_parts;
  pg::testing::RunAsync([&]() -> asio::awaitable<void> {
    // The pool and its connections go before the test's event loop.
    pg::Pool pool(co_await asio::this_coro::executor,
                  pg::testing::TestConnectionString(
                      "Password=s3cret;Maximum Pool Size=7"));
    pool.SetCommandObserver(
        metrics.AddPool("main", [&pool] { return pool.Statistics(); }));
    // Host and username are kept so the checks below can confirm that neither shows as a label
    // value.
    connection_parts.push_back(pool.connection_string().host());
    connection_parts.push_back(pool.connection_string().username());
    pg::PooledConnection connection = co_await pool.AcquireAsync();
    co_await connection->ExecuteAsync(std::string("SELECT 1"));
    bool failed = false;
    try {
      // Querying a missing table makes the server raise, which the observer should count as one
      // failure.
      co_await connection->ExecuteAsync(std::string("SELECT * FROM nowhere"));
    } catch (const pg::ServerError&) {
      failed = true;
    }
    EXPECT_TRUE(failed);
    // Rendering before Release shows the one connection as used; rendering after shows it as idle.
    while_in_use = registry.Render();
    connection.Release();
    idle = registry.Render();
  });

  const auto has = [](const std::string& text, const std::string& line) {
    // Requiring the line's trailing newline stops a value such as 1 from matching 10.
    return text.find(line + "\n") != std::string::npos;
  };
  EXPECT_TRUE(has(while_in_use,
                  "db_client_connections_usage{pool_name=\"main\","
                  "state=\"used\"} 1"))
      << while_in_use;
  EXPECT_TRUE(has(idle,
                  "db_client_connections_usage{pool_name=\"main\","
                  "state=\"idle\"} 1"))
      << idle;
  // The 7 comes from the Maximum Pool Size in the connection string.
  EXPECT_TRUE(has(idle, "db_client_connections_max{pool_name=\"main\"} 7"));
  EXPECT_TRUE(has(
      idle, "db_client_connections_pending_requests{pool_name=\"main\"} 0"));
  // Both commands, the good one and the failed one, are timed.
  EXPECT_TRUE(has(
      idle, "db_client_commands_duration_seconds_count{pool_name=\"main\"} 2"))
      << idle;
  EXPECT_TRUE(
      has(idle, "db_client_commands_failed_total{pool_name=\"main\"} 1"));
  // Nothing of the connection string shows.
  for (const std::string& part : connection_parts) {
    // Quoting the part checks that it never appears as a whole label value.
    EXPECT_EQ(idle.find("\"" + part + "\""), std::string::npos) << part;
  }
  EXPECT_EQ(idle.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::metrics
