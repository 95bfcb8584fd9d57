#include "jsonschema/messages.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "jsonschema/instance.hpp"

namespace quorvex::jsonschema::internal {
namespace {

struct Template {
  Message id;
  std::string_view text;
};

constexpr std::array kTemplates = {
    Template{Message::kType, "Expected type {0} but found \"{1}\"."},
    Template{Message::kEnum, "Value {0} is not one of {1}."},
    Template{Message::kConst, "Expected the constant {1} but found {0}."},
    Template{Message::kMultipleOf, "Expected a multiple of {1} but found {0}."},
    Template{Message::kMaximum,
             "Expected a value of at most {1} but found {0}."},
    Template{Message::kExclusiveMaximum,
             "Expected a value less than {1} but found {0}."},
    Template{Message::kMinimum,
             "Expected a value of at least {1} but found {0}."},
    Template{Message::kExclusiveMinimum,
             "Expected a value greater than {1} but found {0}."},
    Template{Message::kMaxLength,
             "Expected at most {1} characters but found {0}."},
    Template{Message::kMinLength,
             "Expected at least {1} characters but found {0}."},
    Template{Message::kPattern, "Value {0} does not match the pattern {1}."},
    Template{Message::kPatternLimit,
             "Value {0} could not be matched against the pattern {1} within "
             "the matching limits."},
    Template{Message::kFormat, "Value {0} is not a valid \"{1}\"."},
    Template{Message::kContentEncoding,
             "Value {0} is not valid \"{1}\" content."},
    Template{Message::kContentMediaType,
             "Value {0} is not a valid \"{1}\" document."},
    Template{Message::kMaxItems, "Expected at most {1} items but found {0}."},
    Template{Message::kMinItems, "Expected at least {1} items but found {0}."},
    Template{Message::kUniqueItems,
             "Expected unique items but the items at {0} and {1} are equal."},
    Template{
        Message::kMinContains,
        "Expected at least {1} items matching \"contains\" but found {0}."},
    Template{Message::kMaxContains,
             "Expected at most {1} items matching \"contains\" but found {0}."},
    Template{Message::kMaxProperties,
             "Expected at most {1} properties but found {0}."},
    Template{Message::kMinProperties,
             "Expected at least {1} properties but found {0}."},
    Template{Message::kRequired, "Required property {0} is missing."},
    Template{Message::kDependentRequired,
             "Property {1} is required when property {0} is present."},
    Template{Message::kNot,
             "Expected the value not to match the \"not\" schema."},
    Template{Message::kOneOf,
             "Expected exactly one schema of \"oneOf\" to match but found {0} "
             "(at {1})."},
    Template{Message::kFalseSchema, "No value is allowed here."},
    Template{Message::kPropertyNotAllowed, "Property {0} is not allowed."},
    Template{Message::kUnevaluatedPropertyNotAllowed,
             "Property {0} is not allowed: no subschema evaluated it."},
    Template{Message::kItemNotAllowed, "Item {0} is not allowed."},
    Template{Message::kUnevaluatedItemNotAllowed,
             "Item {0} is not allowed: no subschema evaluated it."},
    Template{Message::kPropertyNameNotAllowed,
             "Property name {0} is not allowed."},
    Template{Message::kReferenceLoop,
             "Reference {0} loops back to itself without advancing through the "
             "value."},
    Template{Message::kUnresolvedDynamicReference,
             "Reference {0} finds no \"$dynamicAnchor\" of its name in the "
             "dynamic scope."},
    Template{Message::kDepthLimit,
             "Evaluation is nested deeper than {0} levels."},
    Template{Message::kWorkLimit,
             "Evaluation took more than {0} steps and was stopped."},
    Template{Message::kNotValid, "Value does not match the schema."},
};

constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kTemplates.size(); ++i) {
    if (static_cast<std::size_t>(kTemplates[i].id) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder(), "message templates must follow the enum order");
static_assert(kTemplates.size() ==
                  static_cast<std::size_t>(Message::kNotValid) + 1,
              "every message needs a template");

}  // namespace

void MessageArg::AppendTo(std::string& out) const {
  switch (kind_) {
    case Kind::kText:
      out += text_;
      return;
    case Kind::kQuoted:
      AppendQuoted(out, text_);
      return;
    case Kind::kJson:
      AppendDescribed(out, *value_);
      return;
    case Kind::kCount: {
      char buffer[24];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, count_);
      out.append(buffer, end);
      return;
    }
  }
}

void AppendMessage(std::string& out, Message id,
                   std::initializer_list<MessageArg> args) {
  const std::string_view text = kTemplates[static_cast<std::size_t>(id)].text;
  std::size_t done = 0;
  for (std::size_t i = text.find('{'); i != std::string_view::npos;
       i = text.find('{', i + 1)) {
    if (i + 2 >= text.size() || text[i + 2] != '}' || text[i + 1] < '0' ||
        text[i + 1] > '9')
      continue;
    out.append(text, done, i - done);
    std::size_t n = static_cast<std::size_t>(text[i + 1] - '0');
    if (n < args.size()) (args.begin() + n)->AppendTo(out);
    done = i + 3;
  }
  out.append(text, done);
}

std::string FormatMessage(Message id, std::initializer_list<MessageArg> args) {
  std::string out;
  out.reserve(kTemplates[static_cast<std::size_t>(id)].text.size() + 32);
  AppendMessage(out, id, args);
  return out;
}

}  // namespace quorvex::jsonschema::internal
