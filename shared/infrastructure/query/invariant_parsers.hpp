#pragma once

#include <cstdint>
#include <string_view>

#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::extensions {

// Culture-invariant parsers of value texts. White space (tab, line feed,
// vertical tab, form feed, carriage return, blank) around the text is
// ignored. A text of the wrong form throws exceptions::FormatError, a
// number out of range std::overflow_error; messages name `subject` (such as
// "field @price2") and never repeat the text.

// [+-] digits with "," allowed between them, [. digits], [e|E [+-] digits].
// "1,000.5" gives 1000.5; a value beyond the double range overflows, one
// too small for it gives 0.
double ParseInvariantDouble(std::string_view text, std::string_view subject);

// [+-] digits, within the 32-bit range.
std::int32_t ParseInvariantInt32(std::string_view text,
                                 std::string_view subject);

// "true" or "false" in any ASCII case.
bool ParseInvariantBoolean(std::string_view text, std::string_view subject);

// ISO 8601: YYYY-MM-DD, optionally followed by T (or a blank) and
// hh:mm[:ss[.fraction]], optionally followed by Z or an offset +hh[:mm].
// Without an offset the text is a local time of this server's time zone.
// Fractions beyond microseconds are cut off.
database::TimestampTz ParseInvariantDateTimeOffset(std::string_view text,
                                                   std::string_view subject);

}  // namespace quorvex::shared::infrastructure::extensions
