#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::shared::models {

enum class ErrorCodeResponse : std::int32_t {
  kInvalidRequest = 1000,
  kException = 9999,
};

// One message of a response error.
struct ErrorDetailResponse {
  ErrorDetailResponse() = default;
  explicit ErrorDetailResponse(std::string message)
      : message(std::move(message)) {}

  std::string message;

  friend bool operator==(const ErrorDetailResponse&,
                         const ErrorDetailResponse&) = default;
};

// The error of a failure response. `details` is absent when never set (it
// is written as null then).
// The message of an error code, shared by the response model and the
// exceptions' error: "Invalid request" for 1000, the empty text for every
// other code.
std::string_view ErrorCodeMessage(std::int32_t code);

struct Error {
  Error() = default;
  // Sets `code`, then `message` from the code, then `details`.
  Error(ErrorCodeResponse code, std::vector<ErrorDetailResponse> details);

  // "Invalid request" for 1000, the empty text for every other code.
  static std::string GetMessage(std::int32_t code);

  std::int32_t code = 0;
  std::string message;
  std::optional<std::vector<ErrorDetailResponse>> details;

  friend bool operator==(const Error&, const Error&) = default;
};

// The failure envelope. `success()` is always false: nothing can set it.
struct ErrorResponse {
  ErrorResponse() = default;
  explicit ErrorResponse(Error error) : error(std::move(error)) {}

  bool success() const { return false; }

  Error error;

  friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

}  // namespace quorvex::shared::models
