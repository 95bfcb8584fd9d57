#include "shared/infrastructure/safe_connection_string.hpp"

#include "platform/pg/connection_string.hpp"

namespace quorvex::shared::infrastructure::extensions {

std::string GetSafeConnectionString(std::string_view connection_string) {
  if (connection_string.empty()) return "";
  return pg::ConnectionString::Parse(connection_string).ToSafeString();
}

}  // namespace quorvex::shared::infrastructure::extensions
