#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::database {

// PostgreSQL's ISO text of timestamps, as sessions with DateStyle ISO write
// it and as the server reads it back: "2024-01-02 03:04:05.123456+00", years
// before 1 with " BC", "infinity" and "-infinity" for the two extremes
// (time_point max and min). Culture-invariant.
std::string FormatTimestampTz(TimestampTz value);
std::string FormatTimestamp(Timestamp value);

// Accepts what the server writes: 4 or more year digits, an optional
// fraction of 1 to 6 digits, and for timestamptz an offset "+HH", "+HH:MM"
// or "+HH:MM:SS". Nothing for any other text or a year beyond the range
// std::chrono::year can hold.
std::optional<TimestampTz> ParseTimestampTz(std::string_view text);
std::optional<Timestamp> ParseTimestamp(std::string_view text);

}  // namespace quorvex::shared::infrastructure::database
