/*
 * Runs database liveness checks and folds their outcomes into one report. Each DatabaseHealthCheck
 * parses its connection string once, at construction. Each run opens a fresh session, sends the
 * check query and races it against a timer, turning a failure, time-out or unreadable string into
 * an Unhealthy entry rather than an exception. EvaluateAsync starts all checks together through a
 * recursive chain of awaitable && operators, each writing its own pre-sized slot, then takes the
 * minimum status.
 */
#include "api/health/health_check.hpp"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>

#include "platform/pg/connection.hpp"
#include "shared/infrastructure/safe_connection_string.hpp"

namespace quorvex::api::health {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCheckQuery = "SELECT 1;";
constexpr std::string_view kMainKey = "ConnectionStrings:MainConnection";
constexpr std::string_view kReplicaKey = "ConnectionStrings:ReplicaConnection";

// The failure's message, or the empty optional when the query succeeded.
// Never throws, so the time-out race below ends as soon as this ends.
asio::awaitable<std::optional<std::string>> QueryOnce(
    const pg::ConnectionString& connection_string) {
  try {
    auto connection = co_await pg::Connection::ConnectAsync(connection_string);
    co_await connection->ExecuteAsync(std::string(kCheckQuery));
    co_return std::nullopt;
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  } catch (...) {
    co_return std::string("The database check failed.");
  }
}

// Writes through a reference so each concurrent run fills only its own slot in the report's
// entries.
asio::awaitable<void> RunInto(const DatabaseHealthCheck& check,
                              HealthEntry& entry) {
  entry = co_await check.RunAsync();
}

// Runs checks [index, end) concurrently; `entries` has one slot per check.
asio::awaitable<void> RunFrom(const std::vector<DatabaseHealthCheck>& checks,
                              std::size_t index,
                              std::vector<HealthEntry>& entries) {
  // The last check is awaited alone, which ends the chain. With three checks, RunFrom(0) awaits
  // check 0 && RunFrom(1), which awaits check 1 && RunFrom(2), which runs check 2, so all three
  // are in flight at once. Needs at least one check.
  if (index + 1 == checks.size()) {
    co_await RunInto(checks[index], entries[index]);
    co_return;
  }
  co_await (RunInto(checks[index], entries[index]) &&
            RunFrom(checks, index + 1, entries));
}

}  // namespace

std::string_view HealthStatusName(HealthStatus status) {
  switch (status) {
    case HealthStatus::kUnhealthy:
      return "Unhealthy";
    case HealthStatus::kDegraded:
      return "Degraded";
    case HealthStatus::kHealthy:
      return "Healthy";
  }
  // Reached only for a value outside the enumerators; it is reported as the worst.
  return "Unhealthy";
}

DatabaseHealthCheck::DatabaseHealthCheck(std::string name,
                                         std::string_view connection_string,
                                         std::chrono::milliseconds timeout)
    : name_(std::move(name)), timeout_(timeout) {
  // A parse failure is kept rather than thrown, so a bad string still yields a check that reports
  // Unhealthy on every run.
  try {
    connection_string_ = pg::ConnectionString::Parse(connection_string);
  } catch (const pg::ConnectionStringError& e) {
    unreadable_ = e.what();
  }
}

asio::awaitable<HealthEntry> DatabaseHealthCheck::RunAsync() const {
  HealthEntry entry{name_, HealthStatus::kHealthy, "", {}};
  const auto start = Clock::now();
  // No session is attempted; the duration still measures this near-zero run.
  if (!connection_string_) {
    entry.status = HealthStatus::kUnhealthy;
    entry.description = unreadable_;
    entry.duration = Clock::now() - start;
    co_return entry;
  }
  try {
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout_);
    // The || operator ends when either side ends and cancels the other; outcome index 0 carries
    // the query's optional failure, and index 1 means the timer fired first.
    auto outcome = co_await (QueryOnce(*connection_string_) ||
                             timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
      entry.status = HealthStatus::kUnhealthy;
      entry.description = std::string(kTimeoutDescription);
    } else if (const auto& failure = std::get<0>(outcome)) {
      entry.status = HealthStatus::kUnhealthy;
      // Messages come from libpq and the server, which do not repeat
      // passwords; masking by shape keeps that promise even if one ever did,
      // without touching names that happen to equal the password.
      entry.description =
          shared::infrastructure::extensions::MaskConnectionStringSecrets(
              *failure);
    }
  } catch (const std::exception& e) {
    // Only the timer gets here: its wait ends so when the request itself is
    // cancelled (the client went away).
    entry.status = HealthStatus::kUnhealthy;
    entry.description = e.what();
  }
  entry.duration = Clock::now() - start;
  co_return entry;
}

void HealthChecks::Add(DatabaseHealthCheck check) {
  checks_.push_back(std::move(check));
}

asio::awaitable<HealthReport> HealthChecks::EvaluateAsync() const {
  HealthReport report;
  const auto start = Clock::now();
  report.entries.resize(checks_.size());
  // RunFrom needs a non-empty list; with no checks the report stays Healthy with no entries.
  if (!checks_.empty()) co_await RunFrom(checks_, 0, report.entries);
  // Example: Healthy and Unhealthy give min(kHealthy, kUnhealthy) = kUnhealthy, because the enum
  // runs from worst to best.
  for (const auto& entry : report.entries) {
    report.status = std::min(report.status, entry.status);
  }
  report.total_duration = Clock::now() - start;
  co_return report;
}

HealthChecks DatabaseHealthChecks(const config::Configuration& configuration) {
  const auto snapshot = configuration.Snapshot();
  const auto main = snapshot.Get(kMainKey);
  if (!main || main->empty()) {
    throw std::invalid_argument(
        "The connection string 'ConnectionStrings:MainConnection' is missing "
        "or empty.");
  }
  HealthChecks checks;
  checks.Add(DatabaseHealthCheck("PostgresqlMain", *main));
  const auto replica = snapshot.Get(kReplicaKey);
  // An empty replica string means no replica check, whereas an empty main string throws above.
  if (replica && !replica->empty()) {
    checks.Add(DatabaseHealthCheck("PostgresqlReplica", *replica));
  }
  return checks;
}

}  // namespace quorvex::api::health
