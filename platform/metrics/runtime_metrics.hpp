#pragma once

#include "platform/metrics/registry.hpp"

namespace quorvex::metrics {

// The service's runtime figures: event-loop threads and requests in flight
// (set by the host and the HTTP server through the gauges), and the heap in
// use (read from the allocator at every rendering). The gauges live as long
// as the registry.
class RuntimeMetrics {
 public:
  explicit RuntimeMetrics(Registry& registry);

  // runtime_event_loop_threads
  Gauge& event_loop_threads() const { return event_loop_threads_; }
  // http_server_requests_in_flight
  Gauge& requests_in_flight() const { return requests_in_flight_; }

 private:
  Gauge& event_loop_threads_;
  Gauge& requests_in_flight_;
};

}  // namespace quorvex::metrics
