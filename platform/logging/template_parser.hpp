#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/value.hpp"

namespace quorvex::logging {

struct Property;

// One piece of a parsed message or output template. Text pieces hold the
// literal text with "{{" and "}}" already unescaped. Hole pieces hold the
// parts of "{Name,alignment:format}"; a leading "@" or "$" is dropped.
// Views point into the template text, which must outlive the pieces.
struct TemplateToken {
  enum class Kind { kText, kHole };
  Kind kind = Kind::kText;
  std::string_view text;    // kText: literal text; kHole: the raw "{...}"
  std::string_view name;    // kHole
  std::string_view format;  // kHole: after ':', may be empty
  int alignment = 0;        // kHole: >0 pads left, <0 pads right, 0 none
};

// Splits a template into tokens. Never fails: a "{" that does not open a
// well-formed hole (name of letters, digits and "_") is literal text.
// Escaped braces produce their own single-character text tokens.
std::vector<TemplateToken> ParseTemplate(std::string_view text);

// Pairs holes with arguments. When every hole is a number ("{0}") each hole
// takes the argument of its index; otherwise each distinct name takes the
// next argument in order. Arguments no hole takes become properties "__<i>".
// Holes without an argument get no property (they render as written).
// Moves the values out of `args`.
std::vector<Property> BindProperties(const std::vector<TemplateToken>& tokens,
                                     std::span<Value> args);

// Appends the rendered template: each hole is replaced by the first property
// of its name (formatted and aligned), or left as written when there is none.
void RenderTemplate(const std::vector<TemplateToken>& tokens,
                    std::span<const Property> properties, std::string& out);

// Pads `out` from `start` to |alignment| characters (UTF-8 code points).
void ApplyAlignment(std::string& out, std::size_t start, int alignment);

}  // namespace quorvex::logging
