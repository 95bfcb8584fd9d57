#pragma once

#include <ostream>

namespace quorvex::api {

// Writes the start-up banner: an empty line, the product name in ASCII art
// and the maker's notice, lines separated by CR LF, then one line end.
void WriteBanner(std::ostream& out);

}  // namespace quorvex::api
