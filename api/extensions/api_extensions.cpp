/*
 * Turns a handler failure or a failed validation into the error envelope sent to clients and
 * writes it as a JSON response. GetErrorResponse rethrows the captured exception to sort it by
 * kind, and every text it carries goes through the SecretRedactor, by way of DetailsOf.
 * AnswerFailure writes that envelope with status 400 and then logs the failure.
 */
#include "api/extensions/api_extensions.hpp"

#include <vector>

#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::api::extensions {

namespace {

namespace exceptions = shared::infrastructure::exceptions;
using shared::infrastructure::exceptions::BusinessException;
using shared::infrastructure::exceptions::ExceptionBase;
using shared::infrastructure::exceptions::TechnicalException;
using shared::models::ErrorCodeResponse;
using shared::models::ErrorDetailResponse;

// Keeps the exception's details in their order and redacts each message.
std::vector<ErrorDetailResponse> DetailsOf(const ExceptionBase& exception,
                                           const SecretRedactor& redactor) {
  std::vector<ErrorDetailResponse> details;
  details.reserve(exception.error().details.size());
  for (const auto& detail : exception.error().details) {
    details.emplace_back(redactor.Redact(detail.message));
  }
  return details;
}

}  // namespace

shared::models::ErrorResponse GetErrorResponse(std::exception_ptr exception,
                                               const SecretRedactor& redactor) {
  try {
    // Rethrowing is how the kind is found: the handlers are tried in order, and the first that
    // matches builds the envelope.
    std::rethrow_exception(exception);
  } catch (const BusinessException& e) {
    // Always code 1000, whatever code the exception's own error carries. The test builds one with
    // kException and still gets 1000.
    return shared::models::ErrorResponse(shared::models::Error(
        ErrorCodeResponse::kInvalidRequest, DetailsOf(e, redactor)));
  } catch (const TechnicalException& e) {
    return shared::models::ErrorResponse(shared::models::Error(
        ErrorCodeResponse::kException, DetailsOf(e, redactor)));
  } catch (const std::exception& e) {
    // Any other standard exception yields two details: "Message: " followed by its redacted full
    // message, and a bare "StackTrace: ".
    return shared::models::ErrorResponse(shared::models::Error(
        ErrorCodeResponse::kException,
        {ErrorDetailResponse("Message: " +
                             redactor.Redact(exceptions::FullMessage(e))),
         ErrorDetailResponse("StackTrace: ")}));
  } catch (...) {
    // A thrown value that is not an exception, such as an int, has no message, so both details
    // stay bare.
    return shared::models::ErrorResponse(shared::models::Error(
        ErrorCodeResponse::kException, {ErrorDetailResponse("Message: "),
                                        ErrorDetailResponse("StackTrace: ")}));
  }
}

shared::models::ErrorResponse ValidationErrorResponse(
    const shared::infrastructure::validators::ValidationResult& result) {
  std::vector<ErrorDetailResponse> details;
  details.reserve(result.errors.size());
  for (const auto& failure : result.errors) {
    // For example, the failure {"Entities", "Entities cannot be empty."} becomes "Field: Entities,
    // Message: Entities cannot be empty.".
    details.emplace_back("Field: " + failure.property_name +
                         ", Message: " + failure.error_message);
  }
  return shared::models::ErrorResponse(shared::models::Error(
      ErrorCodeResponse::kInvalidRequest, std::move(details)));
}

void WriteJson(http::Context& context, int status, std::string body) {
  context.response.status = status;
  context.response.headers.Set("Content-Type", std::string(kJsonContentType));
  context.response.body = std::move(body);
}

namespace detail {

void AnswerFailure(http::Context& context, const ResultServices& services,
                   std::exception_ptr failure) {
  // The status is 400 for every failure kind; only the envelope's code tells the kinds apart.
  WriteJson(context, 400,
            contracts::Write(GetErrorResponse(failure, services.redactor)));
  // The log entry carries the request's scope and the fixed text "GetResultAsync".
  services.general_logger.WithScope(context.log_scope)
      .Error(failure, "GetResultAsync");
}

}  // namespace detail

}  // namespace quorvex::api::extensions
