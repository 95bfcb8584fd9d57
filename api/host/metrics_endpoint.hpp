#pragma once

#include "platform/http/router.hpp"
#include "platform/metrics/registry.hpp"

namespace quorvex::api {

// Maps GET and HEAD "/metrics" on `router`: 200 with the registry's text in
// the Prometheus text format, never behind authentication. `registry` must
// outlive the router.
http::Endpoint& MapMetrics(http::Router& router,
                           const metrics::Registry& registry);

}  // namespace quorvex::api
