#pragma once

#include <string>
#include <string_view>

namespace quorvex::http {

// Decodes "%XX" escapes; an escape that is not two hex digits stays as it
// is. With `plus_as_space` (query strings) "+" becomes a blank.
std::string PercentDecode(std::string_view text, bool plus_as_space = false);

// False when PercentDecode would give `text` back as it is: it holds no "%"
// and, with `plus_as_space`, no "+".
bool NeedsDecoding(std::string_view text, bool plus_as_space = false);

}  // namespace quorvex::http
