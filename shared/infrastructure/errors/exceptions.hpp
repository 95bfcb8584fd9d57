#pragma once

#include <exception>
#include <string>
#include <utility>

#include "shared/infrastructure/errors/error.hpp"

namespace quorvex::shared::infrastructure::exceptions {

// The base of the two exceptions that carry an Error from the services to
// the HTTP layer, which answers with the error's code and details. It has
// no message of its own: what() is derived from the error (its message and
// details, for logs).
class ExceptionBase : public std::exception {
 public:
  const Error& error() const noexcept { return error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 protected:
  explicit ExceptionBase(Error error);

 private:
  Error error_;
  std::string what_;
};

// A failure the client can mend (invalid payload, item not found): raised
// with code 1000 and one detail per problem.
class BusinessException : public ExceptionBase {
 public:
  explicit BusinessException(Error error) : ExceptionBase(std::move(error)) {}
};

// An internal failure: code 9999 with `message` as its single detail.
class TechnicalException : public ExceptionBase {
 public:
  explicit TechnicalException(std::string message);
};

}  // namespace quorvex::shared::infrastructure::exceptions
