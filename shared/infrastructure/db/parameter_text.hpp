#pragma once

#include <optional>
#include <string>

#include "platform/pg/result.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::database {

// The OID a parameter of `type` is sent with: int4, float8, bool, text,
// uuid, timestamp, timestamptz, json, jsonb, or the array type of one of
// them. Throws std::invalid_argument for a value outside the enumeration.
pg::Oid TypeOid(ParameterType type);

// The text the server reads the value from; nothing for NULL. Arrays become
// array literals with every element double-quoted and escaped, so no value
// can change their structure. Throws std::invalid_argument for a text that
// holds a NUL character (PostgreSQL text cannot) and for a non-finite
// timestamp beyond the supported range.
std::optional<std::string> ValueText(const ParameterValue& value);

}  // namespace quorvex::shared::infrastructure::database
