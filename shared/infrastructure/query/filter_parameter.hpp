#pragma once

#include <optional>
#include <string>

#include "shared/domain/get.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::extensions {

namespace domain = shared::domains::entities;

// The typed parameter for a condition value. The value's text is taken
// first (a JSON string's content, a number's literal, True/False, the JSON
// text of an object or array, "" for null or no value, a UUID's 36-character
// form), then parsed culture-invariantly by `type`:
//   DateTime -> TimestampTz (ISO 8601; without an offset the server's local
//     offset applies), Number/NumberArray -> Double ("," as group
//     separator), Integer/IntegerArray -> Integer (32-bit), Guid -> Uuid,
//     Boolean -> Boolean, String -> Text ("%text%" for CONTAINS and
//     ICONTAINS).
// Other types throw NotSupportedError "Type <type> is not supported for
// field <placeholder>."; a text that does not parse throws FormatError
// (UuidFormatError for a UUID); an integer out of range std::overflow_error.
database::Parameter GetParameter(
    std::string placeholder, domain::PropertyType type,
    const domain::FilterValue& value,
    std::optional<domain::ComparationOperator> op = std::nullopt);

}  // namespace quorvex::shared::infrastructure::extensions
