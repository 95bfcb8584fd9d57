/*
 * Records database client figures per pool in a Registry. The observer that AddPool returns pushes
 * each command's duration and failure. Three callback gauges pull each pool's connection counts
 * through Read at every rendering, and pools_, guarded by mutex_, links the two paths.
 */
#include "platform/metrics/db_client_metrics.hpp"

#include <chrono>
#include <utility>

namespace quorvex::metrics {
namespace {

// Upper bounds in seconds, from 1 ms to 10 s; a longer command counts only in the +Inf bucket.
const std::vector<double> kDurationBounds = {
    0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

}  // namespace

DbClientMetrics::DbClientMetrics(Registry& registry)
    : durations_(registry.AddHistogram(
          "db_client_commands_duration_seconds",
          "Time from sending a database command to the end of its answer.",
          {"pool_name"}, kDurationBounds)),
      failures_(registry.AddCounter("db_client_commands_failed_total",
                                    "Database commands that failed.",
                                    {"pool_name"})) {
  // The callbacks capture this, so the object must outlive every Render of the registry.
  registry.AddCallback(
      MetricType::kGauge, "db_client_connections_usage",
      "Connections of the pool by state.", {"pool_name", "state"}, [this] {
        return Read([](const std::string& name, const pg::PoolStatistics& s) {
          // Label values follow the order {pool_name, state}; Render drops samples whose count of
          // values differs.
          return std::vector<Sample>{
              Sample{{name, "idle"}, static_cast<double>(s.idle)},
              Sample{{name, "used"}, static_cast<double>(s.in_use)}};
        });
      });
  registry.AddCallback(
      MetricType::kGauge, "db_client_connections_max",
      "Most connections the pool opens.", {"pool_name"}, [this] {
        return Read([](const std::string& name, const pg::PoolStatistics& s) {
          return std::vector<Sample>{
              Sample{{name}, static_cast<double>(s.maximum)}};
        });
      });
  registry.AddCallback(
      MetricType::kGauge, "db_client_connections_pending_requests",
      "Callers waiting for a connection of the pool.", {"pool_name"}, [this] {
        return Read([](const std::string& name, const pg::PoolStatistics& s) {
          return std::vector<Sample>{
              Sample{{name}, static_cast<double>(s.waiting)}};
        });
      });
}

pg::CommandObserver DbClientMetrics::AddPool(
    std::string pool_name, std::function<pg::PoolStatistics()> statistics) {
  // The children are resolved once here, so each observed command touches only atomics and never
  // the family's map. A repeated pool name gets the same children and a second pools_ entry.
  Histogram& durations = durations_.WithLabels({pool_name});
  Counter& failures = failures_.WithLabels({pool_name});
  {
    std::lock_guard lock(mutex_);
    pools_.push_back({std::move(pool_name), std::move(statistics)});
  }
  return [&durations, &failures](std::chrono::steady_clock::duration elapsed,
                                 bool failed) {
    // Converts the steady-clock duration to seconds as a double, the unit of the histogram's
    // bounds.
    durations.Observe(std::chrono::duration<double>(elapsed).count());
    if (failed) failures.Increment();
  };
}

std::vector<Sample> DbClientMetrics::Read(
    const std::function<std::vector<Sample>(
        const std::string&, const pg::PoolStatistics&)>& make) const {
  std::vector<Pool> pools;
  {
    std::lock_guard lock(mutex_);
    // The list is copied so the statistics functions run without mutex_ held, and AddPool is not
    // blocked by a slow pool.
    pools = pools_;
  }
  std::vector<Sample> samples;
  for (const Pool& pool : pools) {
    for (Sample& sample : make(pool.name, pool.statistics())) {
      samples.push_back(std::move(sample));
    }
  }
  return samples;
}

}  // namespace quorvex::metrics
