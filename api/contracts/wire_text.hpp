#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/models/timestamp.hpp"

namespace quorvex::api::contracts {

// Culture-invariant texts of the scalar values of request and response
// bodies.

// An optional '+' or '-' followed by one or more ASCII digits and nothing
// else, within the 32-bit range. Used for JSON numbers (so a fraction or an
// exponent is refused) and for integers sent as JSON strings.
std::optional<std::int32_t> ParseInt32Text(std::string_view text);

void AppendInt32(std::string& out, std::int32_t value);

// ISO 8601 in UTC: "2026-01-31T08:05:09.123Z". The fraction keeps its
// significant digits only and is left out when it is zero.
void AppendTimestamp(std::string& out, shared::models::Timestamp value);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of 1 to 7 digits, then "Z",
// an offset "+HH:MM" / "-HH:MM", or nothing (read as UTC). Digits beyond
// microseconds are cut off. Nothing for any other text or an invalid date.
std::optional<shared::models::Timestamp> ParseTimestamp(std::string_view text);

}  // namespace quorvex::api::contracts
