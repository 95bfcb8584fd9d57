/*
 * Turns message and output templates into tokens, pairs hole tokens with arguments as named
 * properties, and renders tokens back to text. Callers run ParseTemplate, then BindProperties,
 * then RenderTemplate; tokens are views into the template text, while bound properties own copies
 * of their names. Malformed holes never fail a call: they stay literal text and render as written.
 */
#include "platform/logging/template_parser.hpp"

#include <algorithm>
#include <charconv>

#include "platform/logging/log_event.hpp"

namespace quorvex::logging {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// Parses the inside of "{...}"; false when it is not a well-formed hole.
bool ParseHole(std::string_view inner, TemplateToken& hole) {
  std::size_t i = 0;
  // The '@' or '$' prefix is skipped and never becomes part of the name, so "{@Body}" binds as
  // Body.
  if (i < inner.size() && (inner[i] == '@' || inner[i] == '$')) ++i;
  const std::size_t name_start = i;
  while (i < inner.size() && IsNameChar(inner[i])) ++i;
  // An empty name rejects the hole, as in "{}" or "{ A}".
  if (i == name_start) return false;
  hole.name = inner.substr(name_start, i - name_start);
  if (i < inner.size() && inner[i] == ',') {
    ++i;
    const std::size_t start = i;
    if (i < inner.size() && inner[i] == '-') ++i;
    while (i < inner.size() && inner[i] >= '0' && inner[i] <= '9') ++i;
    const std::string_view digits = inner.substr(start, i - start);
    const bool negative = !digits.empty() && digits[0] == '-';
    int width = 0;
    const std::string_view magnitude = digits.substr(negative ? 1 : 0);
    // Catches an alignment with no digits, such as "{A,x}" or "{A,-}".
    if (!IsDigits(magnitude)) return false;
    const auto r = std::from_chars(magnitude.data(),
                                   magnitude.data() + magnitude.size(), width);
    // Overflow or a width above 1000 rejects the hole.
    if (r.ec != std::errc() || width > 1000) return false;
    hole.alignment = negative ? -width : width;
  }
  if (i < inner.size() && inner[i] == ':') {
    // The format is everything after the first ':', further colons included, so
    // "{Timestamp:HH:mm:ss}" keeps "HH:mm:ss" whole.
    hole.format = inner.substr(i + 1);
    i = inner.size();
  }
  // Leftover characters, like the space and second word of "{Bad Name}", make the hole malformed.
  return i == inner.size();
}

TemplateToken TextToken(std::string_view text) {
  TemplateToken token;
  token.text = text;
  return token;
}

const Property* FindProperty(std::span<const Property> properties,
                             std::string_view name) {
  for (const Property& p : properties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace

std::vector<TemplateToken> ParseTemplate(std::string_view text) {
  std::vector<TemplateToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A doubled brace becomes one literal brace, checked before a hole can open: "{{{A}}}" gives
    // "{", the hole "{A}", then "}}" as "}".
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      tokens.push_back(TextToken(text.substr(i, 1)));
      i += 2;
      continue;
    }
    if (c == '{') {
      // The hole ends at the first '}', without nesting; with none left, the rest of the text
      // stays literal, as in "{A".
      const std::size_t close = text.find('}', i + 1);
      if (close == std::string_view::npos) {
        tokens.push_back(TextToken(text.substr(i)));
        break;
      }
      TemplateToken hole = TextToken(text.substr(i, close - i + 1));
      hole.kind = TemplateToken::Kind::kHole;
      // A malformed hole becomes a text token holding its raw braces.
      if (!ParseHole(text.substr(i + 1, close - i - 1), hole)) {
        hole = TextToken(hole.text);
      }
      tokens.push_back(hole);
      i = close + 1;
      continue;
    }
    if (c == '}') {
      tokens.push_back(TextToken(text.substr(i, 1)));
      ++i;
      continue;
    }
    const std::size_t next = text.find_first_of("{}", i);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    tokens.push_back(TextToken(text.substr(i, end - i)));
    i = end;
  }
  return tokens;
}

std::vector<Property> BindProperties(const std::vector<TemplateToken>& tokens,
                                     std::span<Value> args) {
  std::vector<Property> properties;
  std::vector<bool> used(args.size(), false);
  bool positional = false;
  for (const TemplateToken& t : tokens) {
    if (t.kind != TemplateToken::Kind::kHole) continue;
    // Positional only when every hole is all digits; the loop stops at the first named hole, and a
    // template with no holes stays named.
    positional = IsDigits(t.name);
    if (!positional) break;
  }
  std::size_t next_arg = 0;
  for (const TemplateToken& t : tokens) {
    // A repeated name binds once and renders the same value at each place.
    if (t.kind != TemplateToken::Kind::kHole ||
        FindProperty(properties, t.name) != nullptr) {
      continue;
    }
    // In named mode next_arg counts distinct names: "{A} {B} {A}" with three arguments binds A to
    // 0 and B to 1 and leaves argument 2 as "__2".
    std::size_t index = next_arg;
    if (positional) {
      const auto r =
          std::from_chars(t.name.data(), t.name.data() + t.name.size(), index);
      // An index too large for size_t skips the hole.
      if (r.ec != std::errc()) continue;
    } else {
      ++next_arg;
    }
    if (index >= args.size()) continue;
    // "{0}" and "{00}" may name one argument: the second takes a copy.
    properties.push_back(
        Property{std::string(t.name),
                 used[index] ? args[index] : std::move(args[index])});
    used[index] = true;
  }
  // Leftovers follow the bound properties, in argument order.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!used[i]) {
      properties.push_back(
          Property{"__" + std::to_string(i), std::move(args[i])});
    }
  }
  return properties;
}

void ApplyAlignment(std::string& out, std::size_t start, int alignment) {
  if (alignment == 0) return;
  std::size_t chars = 0;
  for (std::size_t i = start; i < out.size(); ++i) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx): the two-byte "\xc3\xa9" counts
    // one, so width 4 adds three spaces.
    if ((static_cast<unsigned char>(out[i]) & 0xc0) != 0x80) ++chars;
  }
  const std::size_t width =
      static_cast<std::size_t>(alignment < 0 ? -alignment : alignment);
  // Text at or over the width is never truncated.
  if (chars >= width) return;
  if (alignment > 0) {
    out.insert(start, width - chars, ' ');
  } else {
    out.append(width - chars, ' ');
  }
}

void RenderTemplate(const std::vector<TemplateToken>& tokens,
                    std::span<const Property> properties, std::string& out) {
  for (const TemplateToken& t : tokens) {
    if (t.kind == TemplateToken::Kind::kText) {
      out += t.text;
      continue;
    }
    const Property* p = FindProperty(properties, t.name);
    if (p == nullptr) {
      out += t.text;
      continue;
    }
    // Alignment measures only what this hole appended since start.
    const std::size_t start = out.size();
    p->value.AppendTo(out, t.format);
    ApplyAlignment(out, start, t.alignment);
  }
}

}  // namespace quorvex::logging
