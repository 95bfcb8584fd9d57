#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"

namespace quorvex::jsonschema::internal {

// Every error message the evaluator produces, one template per case. The
// templates live in one table (messages.cpp); "{0}", "{1}" are replaced by
// the arguments in order.
enum class Message {
  kType,
  kEnum,
  kConst,
  kMultipleOf,
  kMaximum,
  kExclusiveMaximum,
  kMinimum,
  kExclusiveMinimum,
  kMaxLength,
  kMinLength,
  kPattern,
  kPatternLimit,
  kFormat,
  kContentEncoding,
  kContentMediaType,
  kMaxItems,
  kMinItems,
  kUniqueItems,
  kMinContains,
  kMaxContains,
  kMaxProperties,
  kMinProperties,
  kRequired,
  kDependentRequired,
  kNot,
  kOneOf,
  kFalseSchema,
  kPropertyNotAllowed,
  kUnevaluatedPropertyNotAllowed,
  kItemNotAllowed,
  kUnevaluatedItemNotAllowed,
  kPropertyNameNotAllowed,
  kReferenceLoop,
  kUnresolvedDynamicReference,
  kDepthLimit,
  kWorkLimit,
  kNotValid,  // stays last
};

// An argument of a message, spelt only when the message is: text as it is,
// text quoted as a JSON string, a short JSON text of a value, or a count. It
// refers to what it was made from, so it lives only for the call it is
// passed to.
class MessageArg {
 public:
  MessageArg(std::string_view text) : text_(text) {}
  MessageArg(const char* text) : text_(text) {}
  MessageArg(const std::string& text) : text_(text) {}

  friend MessageArg QuotedArg(std::string_view text);
  friend MessageArg JsonArg(const json::Value& value);
  friend MessageArg CountArg(std::uint64_t n);

  // Appends the argument's text to `out`.
  void AppendTo(std::string& out) const;

 private:
  enum class Kind : unsigned char { kText, kQuoted, kJson, kCount };
  MessageArg() = default;

  Kind kind_ = Kind::kText;
  std::string_view text_;
  const json::Value* value_ = nullptr;
  std::uint64_t count_ = 0;
};

// `text` quoted as by Quote.
inline MessageArg QuotedArg(std::string_view text) {
  MessageArg arg;
  arg.kind_ = MessageArg::Kind::kQuoted;
  arg.text_ = text;
  return arg;
}
// `value` as by Describe.
inline MessageArg JsonArg(const json::Value& value) {
  MessageArg arg;
  arg.kind_ = MessageArg::Kind::kJson;
  arg.value_ = &value;
  return arg;
}
// `n` in decimal.
inline MessageArg CountArg(std::uint64_t n) {
  MessageArg arg;
  arg.kind_ = MessageArg::Kind::kCount;
  arg.count_ = n;
  return arg;
}

// Appends message `id` with its arguments to `out`.
void AppendMessage(std::string& out, Message id,
                   std::initializer_list<MessageArg> args = {});
std::string FormatMessage(Message id,
                          std::initializer_list<MessageArg> args = {});

}  // namespace quorvex::jsonschema::internal
