#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/metrics/registry.hpp"
#include "platform/pg/command_observer.hpp"
#include "platform/pg/pool.hpp"

namespace quorvex::metrics {

// The database client's figures, one set per pool, labelled by the pool's
// name alone ("main", "replica"): never a host, user or connection string.
//   db_client_connections_usage{pool_name,state="idle"|"used"}
//   db_client_connections_max{pool_name}
//   db_client_connections_pending_requests{pool_name}
//   db_client_commands_duration_seconds{pool_name} (histogram)
//   db_client_commands_failed_total{pool_name}
// The connection figures are read from the pools at every rendering.
// Thread-safe; lives as long as the registry.
class DbClientMetrics {
 public:
  explicit DbClientMetrics(Registry& registry);
  DbClientMetrics(const DbClientMetrics&) = delete;
  DbClientMetrics& operator=(const DbClientMetrics&) = delete;

  // Adds a pool; `statistics` is called at every rendering and must stay
  // callable (and thread-safe) for the life of this object. Returns the
  // observer to give the pool (pg::Pool::SetCommandObserver).
  pg::CommandObserver AddPool(std::string pool_name,
                              std::function<pg::PoolStatistics()> statistics);

 private:
  struct Pool {
    std::string name;
    std::function<pg::PoolStatistics()> statistics;
  };
  std::vector<Sample> Read(
      const std::function<std::vector<Sample>(
          const std::string&, const pg::PoolStatistics&)>& make) const;

  Family<Histogram>& durations_;
  Family<Counter>& failures_;
  mutable std::mutex mutex_;
  std::vector<Pool> pools_;
};

}  // namespace quorvex::metrics
