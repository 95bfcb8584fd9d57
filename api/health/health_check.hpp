#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/configuration.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::api::health {

// Ordered from worst to best, so the overall status is the smallest.
enum class HealthStatus { kUnhealthy, kDegraded, kHealthy };

// "Unhealthy", "Degraded" or "Healthy".
std::string_view HealthStatusName(HealthStatus status);

// The outcome of one check run.
struct HealthEntry {
  std::string name;
  HealthStatus status = HealthStatus::kHealthy;
  // Empty when the check gave none (every healthy run).
  std::string description;
  std::chrono::nanoseconds duration{};
};

// The outcome of one evaluation: one entry per check, in registration order.
struct HealthReport {
  HealthStatus status = HealthStatus::kHealthy;
  std::chrono::nanoseconds total_duration{};
  std::vector<HealthEntry> entries;
};

inline constexpr std::chrono::seconds kDatabaseCheckTimeout{5};
inline constexpr std::string_view kTimeoutDescription =
    "A timeout occurred while running check.";

// Checks a database by opening a session of its own with the given
// connection string on every run and sending "SELECT 1;". Healthy when that
// succeeds; Unhealthy with the failure's message, or with
// kTimeoutDescription when the run exceeds its time-out (the session is then
// abandoned). The description never holds the connection string, and the
// password is masked should the server's message ever contain it.
// Immutable after construction, so one check may run concurrently.
class DatabaseHealthCheck {
 public:
  // A text that cannot be read makes every run Unhealthy with the
  // parser's message (which repeats nothing of the text).
  DatabaseHealthCheck(
      std::string name, std::string_view connection_string,
      std::chrono::milliseconds timeout = kDatabaseCheckTimeout);

  const std::string& name() const { return name_; }

  // Never throws and never blocks the thread. Must run on a strand (as every
  // spawned coroutine does): the time-out cancels the session's waits.
  boost::asio::awaitable<HealthEntry> RunAsync() const;

 private:
  std::string name_;
  std::optional<pg::ConnectionString> connection_string_;
  std::string unreadable_;  // the parser's message when there is none
  std::chrono::milliseconds timeout_;
};

// The registered checks. Filled at start-up, then only read, so evaluations
// may run concurrently from any number of requests.
class HealthChecks {
 public:
  void Add(DatabaseHealthCheck check);

  // Runs every check concurrently and waits for all of them; the overall
  // status is the worst entry status (Healthy when nothing is registered).
  // Never throws a check's failure. Must run on a strand.
  boost::asio::awaitable<HealthReport> EvaluateAsync() const;

 private:
  std::vector<DatabaseHealthCheck> checks_;
};

// "PostgresqlMain" on "ConnectionStrings:MainConnection" and, when
// "ConnectionStrings:ReplicaConnection" is present and not empty,
// "PostgresqlReplica" on it. Throws std::invalid_argument when the main
// connection string is missing or empty; a string that cannot be read gives
// a check that reports Unhealthy.
HealthChecks DatabaseHealthChecks(const config::Configuration& configuration);

}  // namespace quorvex::api::health
