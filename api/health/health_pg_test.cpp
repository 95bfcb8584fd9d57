/*
 * Tests the database checks, the report and the HTTP answer against a real server and against
 * local ports that refuse connections or never answer. Evaluate and Answer each drive one
 * coroutine to completion on a private io_context, so every test stays synchronous. The cases
 * cover a healthy run, a refused connection, an authentication failure whose message must stay
 * unmasked, a time-out beside a healthy check, and which checks DatabaseHealthChecks builds from
 * configuration.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "api/health/health_api.hpp"
#include "platform/async/spawn.hpp"
#include "platform/config/configuration.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::api::health {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Time-out for the silent server only; that entry's duration is expected to reach at least this.
constexpr std::chrono::milliseconds kShortTimeout{300};

HealthReport Evaluate(const HealthChecks& checks) {
  asio::io_context io;
  HealthReport report;
  std::exception_ptr failure;
  // The coroutine holds its arguments by reference; they stay valid because io.run() returns only
  // after it finishes.
  async::Spawn(
      io.get_executor(),
      [](const HealthChecks& checks,
         HealthReport& out) -> asio::awaitable<void> {
        out = co_await checks.EvaluateAsync();
      }(checks, report),
      [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  // An exception from the evaluation is rethrown on the test thread, so the test fails with it.
  if (failure) std::rethrow_exception(failure);
  return report;
}

HealthAnswer Answer(const HealthApi& api) {
  asio::io_context io;
  HealthAnswer answer;
  async::Spawn(
      io.get_executor(),
      [](const HealthApi& api, HealthAnswer& out) -> asio::awaitable<void> {
        out = co_await api.AnswerAsync("/health");
      }(api, answer),
      [](std::exception_ptr) { ADD_FAILURE() << "the answer threw"; });
  io.run();
  return answer;
}

// A port on which nothing listens (bound once, then released).
unsigned short ClosedPort() {
  // Binding port 0 lets the system pick a free port; the acceptor closes on return, so nothing
  // listens there.
  asio::io_context io;
  tcp::acceptor acceptor(io,
                         tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

std::string Local(unsigned short port) {
  // The password is a fixed text that the refused-connection test checks is absent from the
  // description.
  return "Host=127.0.0.1;Port=" + std::to_string(port) +
         ";Username=postgres;Password=s3cret-pw;Database=postgres;Pooling="
         "false";
}

TEST(DatabaseHealthCheckPgTest, HealthyAgainstTheServer) {
  HealthChecks checks;
  checks.Add(
      DatabaseHealthCheck("PostgresqlMain", pg::testing::TestConnectionText()));
  const HealthReport report = Evaluate(checks);
  EXPECT_EQ(report.status, HealthStatus::kHealthy);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].name, "PostgresqlMain");
  EXPECT_EQ(report.entries[0].status, HealthStatus::kHealthy);
  EXPECT_EQ(report.entries[0].description, "");
  // A positive duration shows the run was timed.
  EXPECT_GT(report.entries[0].duration.count(), 0);
}

TEST(DatabaseHealthCheckPgTest, ReportAnswers200WhenTheServerIsUp) {
  HealthChecks checks;
  checks.Add(
      DatabaseHealthCheck("PostgresqlMain", pg::testing::TestConnectionText()));
  const HealthAnswer answer = Answer(HealthApi(std::move(checks)));
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("status":"Healthy")"), std::string::npos);
  EXPECT_NE(
      answer.body.find(
          R"("name":"PostgresqlMain","status":"Healthy","description":"")"),
      std::string::npos)
      << answer.body;
}

TEST(DatabaseHealthCheckPgTest, UnhealthyWithTheFailureWhenNothingListens) {
  HealthChecks checks;
  checks.Add(DatabaseHealthCheck("PostgresqlMain", Local(ClosedPort())));
  // HealthApi takes a copy of checks, so the same list is evaluated again below.
  const HealthAnswer answer = Answer(HealthApi(checks));
  EXPECT_EQ(answer.status, 503);
  EXPECT_NE(answer.body.find(R"("status":"Unhealthy")"), std::string::npos);
  const HealthReport report = Evaluate(checks);
  EXPECT_EQ(report.status, HealthStatus::kUnhealthy);
  ASSERT_EQ(report.entries.size(), 1u);
  const std::string& description = report.entries[0].description;
  EXPECT_NE(description.find("Could not connect"), std::string::npos)
      << description;
  // Neither the password nor the connection string's key name appears in the message.
  EXPECT_EQ(description.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(description.find("Password"), std::string::npos);
}

// The server's message is shown as it is, even where it holds texts equal
// to the password (here the role's name).
TEST(DatabaseHealthCheckPgTest, FailureTextIsNotRewrittenByThePassword) {
  HealthChecks checks;
  checks.Add(DatabaseHealthCheck(
      "PostgresqlMain",
      pg::testing::TestConnectionText("Username=ghost;Password=ghost")));
  const HealthReport report = Evaluate(checks);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].status, HealthStatus::kUnhealthy);
  const std::string& description = report.entries[0].description;
  EXPECT_NE(description.find("role \"ghost\" does not exist"),
            std::string::npos)
      << description;
  // No masking happened: the role name equals the password, yet it is left as the server wrote it.
  EXPECT_EQ(description.find("****"), std::string::npos) << description;
}

// A server that accepts connections (the kernel completes them on the
// listening socket) and never answers. Checks run concurrently and keep
// their registration order.
TEST(DatabaseHealthCheckPgTest, TimesOutAgainstASilentServer) {
  asio::io_context io;
  // The acceptor is never asked to accept and its io_context never runs, so the session stalls
  // until the time-out.
  tcp::acceptor silent(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  HealthChecks checks;
  checks.Add(DatabaseHealthCheck(
      "PostgresqlMain", Local(silent.local_endpoint().port()), kShortTimeout));
  // The real server gets the service's own limit: a loaded test machine may
  // take longer than the short one to open a sanitized connection.
  checks.Add(DatabaseHealthCheck("PostgresqlReplica",
                                 pg::testing::TestConnectionText(),
                                 std::chrono::seconds(5)));
  const HealthReport report = Evaluate(checks);
  EXPECT_EQ(report.status, HealthStatus::kUnhealthy);
  ASSERT_EQ(report.entries.size(), 2u);
  EXPECT_EQ(report.entries[0].name, "PostgresqlMain");
  EXPECT_EQ(report.entries[0].status, HealthStatus::kUnhealthy);
  EXPECT_EQ(report.entries[0].description, kTimeoutDescription);
  // The timer cannot fire before its time-out, so the duration is at least that long.
  EXPECT_GE(report.entries[0].duration, kShortTimeout);
  // The replica entry stays second even if it finishes first, since each check writes its own
  // slot.
  EXPECT_EQ(report.entries[1].name, "PostgresqlReplica");
  EXPECT_EQ(report.entries[1].status, HealthStatus::kHealthy);
}

std::unique_ptr<config::Configuration> Settings(
    const std::vector<std::string>& variables) {
  // The array ends with a null pointer, in the form of a process environment.
  std::vector<const char*> envp;
  for (const auto& v : variables) envp.push_back(v.c_str());
  envp.push_back(nullptr);
  return config::ConfigurationBuilder()
      .AddEnvironmentVariables(envp.data())
      .Build();
}

TEST(DatabaseHealthChecksPgTest, ReplicaCheckOnlyWhenItsStringIsNotEmpty) {
  // A double underscore in a variable name stands for the ':' separator in the key.
  const std::string main =
      "ConnectionStrings__MainConnection=" + pg::testing::TestConnectionText();
  const struct {
    std::vector<std::string> variables;
    std::vector<std::string> names;
  } cases[] = {
      {{main}, {"PostgresqlMain"}},
      {{main, "ConnectionStrings__ReplicaConnection="}, {"PostgresqlMain"}},
      {{main, "ConnectionStrings__ReplicaConnection=" + Local(ClosedPort())},
       {"PostgresqlMain", "PostgresqlReplica"}},
  };
  for (const auto& c : cases) {
    const HealthReport report =
        Evaluate(DatabaseHealthChecks(*Settings(c.variables)));
    std::vector<std::string> names;
    for (const auto& entry : report.entries) names.push_back(entry.name);
    EXPECT_EQ(names, c.names);
  }
  // No variables at all and an empty main string both throw.
  EXPECT_THROW(DatabaseHealthChecks(*Settings({})), std::invalid_argument);
  EXPECT_THROW(
      DatabaseHealthChecks(*Settings({"ConnectionStrings__MainConnection="})),
      std::invalid_argument);
}

}  // namespace
}  // namespace quorvex::api::health
