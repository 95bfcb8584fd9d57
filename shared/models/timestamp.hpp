#pragma once

#include <chrono>

namespace quorvex::shared::models {

// The service's two kinds of time, each defined once; the database keeps
// microseconds of both.
// A point in time, UTC (timestamp with time zone).
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;
// A date and time of no time zone (timestamp without time zone).
using LocalTimestamp = std::chrono::local_time<std::chrono::microseconds>;

// A time nobody has set (the creation time an update answers without
// reading it back, the update time of a version never updated, the empty
// value of a date key): the first instant of year 1, written
// "0001-01-01T00:00:00Z". Every record's time starts at it.
inline constexpr Timestamp kUnsetTimestamp{
    std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};
// The same instant as a date and time of no time zone.
inline constexpr LocalTimestamp kUnsetLocalTimestamp{
    kUnsetTimestamp.time_since_epoch()};

}  // namespace quorvex::shared::models
