/*
 * Builds the what() text from the SQLSTATE and message before the fields are moved into storage.
 */
#include "platform/pg/error.hpp"

#include <utility>

namespace quorvex::pg {

ServerError::ServerError(Fields fields)
    : Error(fields.sql_state + ": " + fields.message),
      fields_(std::move(fields)) {}

}  // namespace quorvex::pg
