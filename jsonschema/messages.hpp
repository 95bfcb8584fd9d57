#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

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

std::string FormatMessage(Message id,
                          std::initializer_list<std::string_view> args = {});

}  // namespace quorvex::jsonschema::internal
