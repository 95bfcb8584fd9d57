#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::shared::infrastructure::exceptions {

// Codes of the errors the services raise.
enum class ErrorCode : std::int32_t {
  kInvalidRequest = 1000,
  kException = 9999,
};

// One problem of an error.
struct ErrorDetail {
  explicit ErrorDetail(std::string message) : message(std::move(message)) {}

  std::string message;

  friend bool operator==(const ErrorDetail&, const ErrorDetail&) = default;
};

// The error an exception carries to the HTTP layer: a code, the code's
// message and one detail per problem, in the order found.
struct Error {
  // Sets the code, the message from the code, and the details.
  Error(std::int32_t code, std::vector<ErrorDetail> details);
  Error(ErrorCode code, std::vector<ErrorDetail> details)
      : Error(static_cast<std::int32_t>(code), std::move(details)) {}

  // models::ErrorCodeMessage: "Invalid request" for 1000; the empty text
  // for every other code.
  static std::string GetMessage(std::int32_t code);

  std::int32_t code;
  std::string message;
  std::vector<ErrorDetail> details;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace quorvex::shared::infrastructure::exceptions
