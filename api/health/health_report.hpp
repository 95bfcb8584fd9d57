#pragma once

#include <chrono>
#include <string>

#include "api/health/health_check.hpp"
#include "api/models/health_records.hpp"

namespace quorvex::api::health {

// Constant time-span form in 100 ns ticks (finer parts are dropped): an
// optional "-", "d." only when there are whole days, "hh:mm:ss", and
// ".fffffff" only when the fraction is not zero. 00:00:05, 1.02:03:04.5000000.
std::string FormatTimeSpan(std::chrono::nanoseconds span);

// Round-trip UTC form with seven fraction digits, for example
// 2026-01-31T08:05:09.1234567Z.
std::string FormatRoundTripUtc(std::chrono::system_clock::time_point time);

// The service's identity, the report's status words and forms; `now` becomes
// the timestamp.
models::HealthCheckResponse BuildHealthCheckResponse(
    const HealthReport& report, std::chrono::system_clock::time_point now);

// Compact JSON, members in the records' order.
std::string WriteHealthCheckResponse(
    const models::HealthCheckResponse& response);

}  // namespace quorvex::api::health
