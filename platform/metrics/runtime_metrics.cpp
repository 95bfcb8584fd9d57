/*
 * Registers the service's runtime gauges in the registry: two unlabelled gauges that other code
 * sets through the references kept here, and one gauge that is computed by a callback each time
 * the registry asks for it.
 */
#include "platform/metrics/runtime_metrics.hpp"

#include <malloc.h>

namespace quorvex::metrics {

RuntimeMetrics::RuntimeMetrics(Registry& registry)
    : event_loop_threads_(registry
                              .AddGauge("runtime_event_loop_threads",
                                        "Threads running the event loop.")
                              .WithLabels({})),
      requests_in_flight_(registry
                              .AddGauge("http_server_requests_in_flight",
                                        "HTTP requests being answered.")
                              .WithLabels({})) {
  registry.AddCallback(
      MetricType::kGauge, "runtime_heap_in_use_bytes",
      "Bytes of heap memory handed out by the allocator.", {}, [] {
        // The sum of bytes in ordinary chunks in use and bytes in mmapped blocks, as glibc's
        // mallinfo2 reports them.
        const struct mallinfo2 info = mallinfo2();
        return std::vector<Sample>{
            Sample{{}, static_cast<double>(info.uordblks + info.hblkhd)}};
      });
}

}  // namespace quorvex::metrics
