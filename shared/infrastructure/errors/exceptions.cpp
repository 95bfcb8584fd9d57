/*
 * Builds the exceptions around an Error and derives their what() text from it.
 */
#include "shared/infrastructure/errors/exceptions.hpp"

#include <string>
#include <utility>

namespace quorvex::shared::infrastructure::exceptions {
namespace {

// Code, then the message when it is not empty, then "; " and each detail: "1000 Invalid request;
// Not found." or, with no message, "9999; Type not supported".
std::string Describe(const Error& error) {
  std::string text = std::to_string(error.code);
  if (!error.message.empty()) text += " " + error.message;
  for (const ErrorDetail& detail : error.details) {
    text += "; " + detail.message;
  }
  return text;
}

}  // namespace

// what_ is built from error_, which is already set because it is declared first; by then the
// parameter has been moved from.
ExceptionBase::ExceptionBase(Error error)
    : error_(std::move(error)), what_(Describe(error_)) {}

TechnicalException::TechnicalException(std::string message)
    : ExceptionBase(
          Error(ErrorCode::kException, {ErrorDetail(std::move(message))})) {}

}  // namespace quorvex::shared::infrastructure::exceptions
