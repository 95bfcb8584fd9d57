#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace quorvex::json {

// Thrown when a value nests deeper than the writer allows.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxWriteDepth = 64;

// Compact JSON text of `value`. Strings are escaped as the wire requires: '"'
// and '\\' with a backslash; \b \f \n \r \t by their short forms; other
// control characters as \u00XX (upper-case hex); characters outside the
// Basic Multilingual Plane as a UTF-16 surrogate pair of \uXXXX escapes; all
// else raw UTF-8. Numbers are written as their literal text. An undefined
// value is written as {} (the wire form of a JSON value never set).
std::string Write(const Value& value, std::size_t max_depth = kMaxWriteDepth);
void WriteTo(std::string& out, const Value& value,
             std::size_t max_depth = kMaxWriteDepth);

// Appends `text` as a quoted, escaped JSON string. `text` must be UTF-8.
void WriteString(std::string& out, std::string_view text);

}  // namespace quorvex::json
