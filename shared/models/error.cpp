/*
 * Builds response errors whose message is derived from their numeric code.
 */
#include "shared/models/error.hpp"

namespace quorvex::shared::models {

// Initializers run in member declaration order, so code is set before GetMessage reads this->code.
Error::Error(ErrorCodeResponse code, std::vector<ErrorDetailResponse> details)
    : code(static_cast<std::int32_t>(code)),
      message(GetMessage(this->code)),
      details(std::move(details)) {}

std::string_view ErrorCodeMessage(std::int32_t code) {
  return code == static_cast<std::int32_t>(ErrorCodeResponse::kInvalidRequest)
             ? "Invalid request"
             : "";
}

std::string Error::GetMessage(std::int32_t code) {
  return std::string(ErrorCodeMessage(code));
}

}  // namespace quorvex::shared::models
