/*
 * The message is always looked up from the code, so a caller gives only a code and details.
 */
#include "shared/infrastructure/errors/error.hpp"

#include "shared/models/error.hpp"

namespace quorvex::shared::infrastructure::exceptions {

Error::Error(std::int32_t code, std::vector<ErrorDetail> details)
    : code(code), message(GetMessage(code)), details(std::move(details)) {}

std::string Error::GetMessage(std::int32_t code) {
  return std::string(models::ErrorCodeMessage(code));
}

}  // namespace quorvex::shared::infrastructure::exceptions
