#pragma once

#include <string>
#include <string_view>

namespace quorvex::shared::infrastructure::extensions {

// The display form of a PostgreSQL connection string: the keys written back
// with every secret shown as "****". An empty input gives "". A text that is
// not a connection string throws pg::ConnectionStringError (an
// std::invalid_argument whose message never repeats the input).
std::string GetSafeConnectionString(std::string_view connection_string);

}  // namespace quorvex::shared::infrastructure::extensions
