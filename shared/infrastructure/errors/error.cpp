#include "shared/infrastructure/errors/error.hpp"

namespace quorvex::shared::infrastructure::exceptions {

Error::Error(std::int32_t code, std::vector<ErrorDetail> details)
    : code(code), message(GetMessage(code)), details(std::move(details)) {}

std::string Error::GetMessage(std::int32_t code) {
  return code == static_cast<std::int32_t>(ErrorCode::kInvalidRequest)
             ? "Invalid request"
             : "";
}

}  // namespace quorvex::shared::infrastructure::exceptions
