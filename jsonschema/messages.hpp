#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "jsonschema/result_arena.hpp"
#include "jsonschema/schema.hpp"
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

  // The most bytes Write may write.
  std::size_t Bound() const;
  // Writes the argument's text at `out` and returns its end; `scratch` is
  // working space.
  char* Write(char* out, std::string& scratch) const;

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

// Message `id` with its arguments, spelt at the end of `out`: for keywords
// that know a message before evaluating, so that reporting it is one copy.
void AppendMessage(std::string& out, Message id,
                   std::initializer_list<MessageArg> args = {});

// Messages spelt once, kept in one text.
class MessageTable {
 public:
  // Adds message `id` with its arguments as the next entry.
  void Add(Message id, std::initializer_list<MessageArg> args = {}) {
    AppendMessage(text_, id, args);
    ends_.push_back(text_.size());
  }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Message `id` with its arguments, spelt into `arena`; `scratch` is working
// space for quoted and JSON texts.
std::string_view SpellMessage(ResultArena& arena, std::string& scratch,
                              Message id,
                              std::initializer_list<MessageArg> args = {});
// An error of `keyword` (a static text) with message `id` spelt into
// `arena`.
ResultError SpellError(ResultArena& arena, std::string& scratch,
                       std::string_view keyword, Message id,
                       std::initializer_list<MessageArg> args = {});

}  // namespace quorvex::jsonschema::internal
