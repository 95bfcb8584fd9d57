#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "api/contracts/frame.hpp"
#include "api/contracts/shared_contracts.hpp"
#include "api/extensions/secret_redactor.hpp"
#include "platform/http/context.hpp"
#include "platform/logging/logger.hpp"
#include "shared/infrastructure/validation/validator.hpp"
#include "shared/models/error.hpp"

// The one road from an endpoint to the application: validation, the handler
// call, the success answer and the mapping of every failure to the error
// envelope.
namespace quorvex::api::extensions {

inline constexpr std::string_view kJsonContentType =
    "application/json; charset=utf-8";

// What the error path needs from the root services: the "GeneralLogger"
// logger and the redactor of secrets. Made once; read-only afterwards.
struct ResultServices {
  logging::Logger general_logger;
  SecretRedactor redactor;
};

// The envelope for a failure of a handler:
//   BusinessException: code 1000, "Invalid request", its details in order;
//   TechnicalException: code 9999, empty message, its details in order;
//   anything else: code 9999, empty message, the details "Message: " + the
//   failure's message and "StackTrace: " (no stack trace is ever sent).
// Every text passes the redactor.
shared::models::ErrorResponse GetErrorResponse(std::exception_ptr exception,
                                               const SecretRedactor& redactor);

// The envelope of a failed validation: code 1000, "Invalid request", one
// detail "Field: <property>, Message: <message>" per failure, in order.
shared::models::ErrorResponse ValidationErrorResponse(
    const shared::infrastructure::validators::ValidationResult& result);

// Sets `status`, the JSON content type and `body` on the response.
void WriteJson(http::Context& context, int status, std::string body);

namespace detail {
// Answers 400 with the envelope of the failure in flight and logs it at
// Error under "GeneralLogger" with the request's logging scope.
void AnswerFailure(http::Context& context, const ResultServices& services,
                   std::exception_ptr failure);
}  // namespace detail

// Calls the handler (`call` gives its pending response) and answers with the
// response as JSON and `status`; any failure of the call answers 400 with
// its envelope and logs "GetResultAsync" with the failure. A failure while
// writing the response is not caught (the server answers 500).
template <class Call>
boost::asio::awaitable<void> GetResultAsync(http::Context& context,
                                            const ResultServices& services,
                                            Call call, int status) {
  using Response = typename std::invoke_result_t<Call&>::value_type;
  std::optional<Response> response;
  std::exception_ptr failure;
  try {
    response.emplace(co_await call());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    detail::AnswerFailure(context, services, failure);
    co_return;
  }
  WriteJson(context, status, contracts::Write(*response));
}

// Validates `request` first: failures answer 400 with their envelope
// without calling the handler or logging. An error the validator raises
// itself is not mapped (the server answers 500).
template <class Request, class Call>
boost::asio::awaitable<void> GetResultAsync(
    http::Context& context, const ResultServices& services,
    const Request& request,
    const shared::infrastructure::validators::IValidator<Request>& validator,
    Call call, int status) {
  const shared::infrastructure::validators::ValidationResult result =
      validator.Validate(request);
  if (!result.IsValid()) {
    WriteJson(context, 400, contracts::Write(ValidationErrorResponse(result)));
    co_return;
  }
  co_await GetResultAsync(context, services, std::move(call), status);
}

}  // namespace quorvex::api::extensions
