#pragma once

#include <optional>

#include "platform/metrics/registry.hpp"

namespace quorvex::metrics {

// The process's own figures as Linux reports them in /proc.
struct ProcessFigures {
  double cpu_seconds = 0;  // user and system time
  double resident_bytes = 0;
  double virtual_bytes = 0;
  double start_time_seconds = 0;  // since the Unix epoch
  double open_fds = 0;
  double max_fds = 0;  // the soft limit
  double threads = 0;
};

// Reads them now; nullopt when /proc cannot be read.
std::optional<ProcessFigures> ReadProcessFigures();

// Adds process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_start_time_seconds,
// process_open_fds, process_max_fds and process_threads, read at every
// rendering. A figure that cannot be read is left out of that rendering.
void AddProcessMetrics(Registry& registry);

}  // namespace quorvex::metrics
