#pragma once

#include <chrono>

namespace quorvex::shared::models {

// The service's two kinds of time, each defined once; the database keeps
// microseconds of both.
// A point in time, UTC (timestamp with time zone).
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;
// A date and time of no time zone (timestamp without time zone).
using LocalTimestamp = std::chrono::local_time<std::chrono::microseconds>;

}  // namespace quorvex::shared::models
