#pragma once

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

}  // namespace quorvex::shared::infrastructure::exceptions
