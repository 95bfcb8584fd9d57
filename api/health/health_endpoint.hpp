#pragma once

#include <memory>

#include "api/health/health_api.hpp"
#include "platform/http/pipeline.hpp"

namespace quorvex::api::health {

// Installs the "/health" branch on `app` at the current position: requests
// in the branch are answered by `api` whatever their method and leave the
// pipeline there, so they pass the middlewares installed before it and
// never reach routing or authentication. Returns `app`.
http::Pipeline& HealthApiV1(http::Pipeline& app,
                            std::shared_ptr<const HealthApi> api);

}  // namespace quorvex::api::health
