#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvex::shared::infrastructure::exceptions {

// Failures of the JSON helpers, the SQL builder and the domain operations
// that callers may want to tell apart. Each is a standard exception with an
// exact message; none carries an Error.

// A property or key that is not there.
class KeyNotFoundError : public std::out_of_range {
 public:
  KeyNotFoundError()
      : std::out_of_range("The given key was not present in the dictionary.") {}
};

// An operation applied to a value of the wrong kind.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operator, type or operation that is not supported.
class NotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A text that does not have the form its type requires.
class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An invalid argument whose message echoes a caller's text, which may hold
// NUL bytes: what() ends at the first of them, message() is the whole text.
// Copies share the text, so copying never throws.
class EchoingArgumentError : public std::invalid_argument {
 public:
  explicit EchoingArgumentError(const std::string& message)
      : std::invalid_argument(message),
        message_(std::make_shared<const std::string>(message)) {}
  const std::string& message() const noexcept { return *message_; }

 private:
  std::shared_ptr<const std::string> message_;
};

// The whole message of `failure`: message() of an EchoingArgumentError,
// what() of any other.
inline std::string FullMessage(const std::exception& failure) {
  if (const auto* echoing =
          dynamic_cast<const EchoingArgumentError*>(&failure)) {
    return echoing->message();
  }
  return failure.what();
}

}  // namespace quorvex::shared::infrastructure::exceptions
