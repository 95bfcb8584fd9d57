#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace quorvex::json {

// Thrown when a text is not JSON acceptable under the read options. The
// message names the problem and its byte offset, never the input text.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& message, std::size_t offset)
      : std::runtime_error(message), offset_(offset) {}
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// The nesting that request bodies and stored documents may reach.
inline constexpr std::size_t kMaxReadDepth = 64;

struct ReadOptions {
  // Settings files may carry comments and trailing commas; request bodies
  // and stored documents may not.
  bool allow_comments = false;
  bool allow_trailing_commas = false;
  // Objects and arrays nested deeper than this are refused.
  std::size_t max_depth = kMaxReadDepth;
};

// Reads exactly one JSON value (surrounding white space allowed). Strict by
// default: invalid UTF-8 and lone surrogate escapes are refused.
Value Parse(std::string_view text, const ReadOptions& options = {});

}  // namespace quorvex::json
