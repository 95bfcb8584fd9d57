#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "api/health/health_check.hpp"

namespace quorvex::api::health {

// One HTTP answer of the health branch; the server adds what every response
// carries (the correlation header, the length, no body for HEAD).
struct HealthAnswer {
  int status = 200;
  // Empty for the 404 of an unmatched path in the branch.
  std::string content_type;
  std::string body;
  // The no-cache headers on every report, none on a 404.
  bool no_cache = false;
};

// Sent with every report so no cache keeps a stale state.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3>
    kNoCacheHeaders{{
        {"Cache-Control", "no-store, no-cache"},
        {"Pragma", "no-cache"},
        {"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"},
    }};

// The "/health" branch of the pipeline. It sits ahead of routing and
// authentication: a request whose path InBranch() accepts is answered by
// AnswerAsync() whatever its method and never reaches the main pipeline.
// Holds the registered checks for the life of the host; thread-safe.
class HealthApi {
 public:
  explicit HealthApi(HealthChecks checks) : checks_(std::move(checks)) {}

  // "/health" itself or any path below it ("/health/..."), segments matched
  // without regard to ASCII case; "/healthz" is not in the branch.
  static bool InBranch(std::string_view path);

  // For a path InBranch() accepted: the report for "/health" (a trailing
  // "/" allowed), 200 when Healthy or Degraded, 503 when Unhealthy; 404 for
  // any other path. Never throws a check's failure. Must run on a strand
  // (every spawned coroutine does); `this` must outlive the call.
  boost::asio::awaitable<HealthAnswer> AnswerAsync(std::string path) const;

 private:
  HealthChecks checks_;
};

}  // namespace quorvex::api::health
