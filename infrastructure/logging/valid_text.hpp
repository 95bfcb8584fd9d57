#pragma once

#include <string>
#include <string_view>

namespace quorvex::infrastructure::logging {

// `text` made storable in a PostgreSQL text or jsonb value of a UTF-8
// database: every NUL byte removed and every invalid UTF-8 sequence
// (a stray or truncated byte sequence, an overlong form, a surrogate, a code
// point above U+10FFFF) replaced by one U+FFFD. Valid text comes back
// unchanged.
std::string ValidPostgresText(std::string_view text);

}  // namespace quorvex::infrastructure::logging
