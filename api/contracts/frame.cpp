/*
 * Builds the failure messages of the contract reader and writer. A Mismatch path grows outward:
 * each enclosing member or array element prepends its segment as the exception unwinds. Going past
 * the write depth throws json::WriteError instead.
 */
#include "api/contracts/frame.hpp"

namespace quorvex::api::contracts::detail {
namespace {

// Names the token's kind with its article, for messages such as "expected a string, got a
// number.".
std::string_view WithArticle(const json::Value& token) {
  switch (token.kind()) {
    case json::Kind::kUndefined:
      return "nothing";
    case json::Kind::kNull:
      return "null";
    case json::Kind::kBoolean:
      return "a boolean";
    case json::Kind::kNumber:
      return "a number";
    case json::Kind::kString:
      return "a string";
    case json::Kind::kArray:
      return "an array";
    case json::Kind::kObject:
      return "an object";
  }
  return "a value";
}

}  // namespace

void ThrowExpected(std::string_view expected, const json::Value& token) {
  std::string reason = "expected ";
  reason += expected;
  reason += ", got ";
  reason += WithArticle(token);
  reason += '.';
  throw Mismatch(reason);
}

void ThrowMismatch(const std::string& reason) { throw Mismatch(reason); }

void PrependMember(Mismatch& mismatch, std::string_view name) {
  std::string segment = ".";
  segment += name;
  mismatch.Prepend(segment);
}

// Runs before the enclosing member adds its own segment, so element 3 of member items gives the
// path ".items[3]".
void PrependIndex(Mismatch& mismatch, std::size_t index) {
  std::string segment = "[";
  segment += std::to_string(index);
  segment += ']';
  mismatch.Prepend(segment);
}

void ThrowTooDeep() {
  std::string message = "JSON value nested deeper than ";
  message += std::to_string(kMaxAnswerDepth);
  message += " levels.";
  throw json::WriteError(message);
}

}  // namespace quorvex::api::contracts::detail
