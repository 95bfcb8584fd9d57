#pragma once

#include <stdexcept>
#include <string>

namespace quorvex::shared::infrastructure::exceptions {

// Failures of the JSON helpers, the SQL builder and the domain operations
// that callers may want to tell apart. Each is a standard exception with an
// exact message; none carries an Error.

// A property or key that is not there.
class KeyNotFoundException : public std::out_of_range {
 public:
  KeyNotFoundException()
      : std::out_of_range("The given key was not present in the dictionary.") {}
};

// An operation applied to a value of the wrong kind.
class InvalidOperationException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// An operator, type or operation that is not supported.
class NotSupportedException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A text that does not have the form its type requires.
class FormatException : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace quorvex::shared::infrastructure::exceptions
