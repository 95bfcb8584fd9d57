/*
 * JSON value helpers for schema evaluation: an equality and a hash that compare numbers by decimal
 * value and treat objects as unordered, with the last of any duplicate name winning; type names
 * that single out integral numbers; code point counts; short message texts; and JSON Pointer token
 * escaping. JsonHash and JsonEqual must agree, so both read numbers through Decimal and both skip
 * all but the last occurrence of each object name. Describe and Quote write their full text first,
 * then CutFrom trims it.
 */
#include "jsonschema/instance.hpp"

#include <functional>

#include "jsonschema/decimal.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::jsonschema::internal {
namespace {

// Cuts the text that starts at `start` after kDescribeLimit bytes, at a
// character boundary.
void CutFrom(std::string& text, std::size_t start) {
  // Example: with a limit of 60 and 100 bytes after start, end starts at 60. If that byte is a
  // UTF-8 continuation byte (10xxxxxx), end steps back until it reaches a lead byte, so a
  // multibyte character is dropped whole. The kept text plus "..." is at most 63 bytes.
  if (text.size() - start <= kDescribeLimit) return;
  std::size_t end = kDescribeLimit;
  while (end > 0 &&
         (static_cast<unsigned char>(text[start + end]) & 0xC0) == 0x80)
    --end;
  text.resize(start + end);
  text += "...";
}

// For each name in a, only its last occurrence is compared, with b's last occurrence, found by
// scanning b backwards. The distinct-name counts must then match, so b holds no extra names.
// Example: {"x":1,"x":2} equals {"x":2}. The cost is quadratic in the member count.
bool ObjectEqual(const json::Object& a, const json::Object& b) {
  // Last occurrence of a name wins, as in lookups.
  std::size_t distinct_a = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < a.size() && !later; ++j)
      later = a[j].name == a[i].name;
    if (later) continue;
    ++distinct_a;
    const json::Value* other = nullptr;
    for (std::size_t j = b.size(); j-- > 0;) {
      if (b[j].name == a[i].name) {
        other = &b[j].value;
        break;
      }
    }
    if (other == nullptr || !JsonEqual(a[i].value, *other)) return false;
  }
  std::size_t distinct_b = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < b.size() && !later; ++j)
      later = b[j].name == b[i].name;
    if (!later) ++distinct_b;
  }
  return distinct_a == distinct_b;
}

// The order of mixing matters, so arrays keep their order through successive Mix calls. Objects
// instead sum their per-member mixes.
std::size_t Mix(std::size_t seed, std::size_t v) {
  return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t JsonHash(const json::Value& v) {
  // Seeding with the kind keeps values of different kinds with similar payloads apart.
  std::size_t h = static_cast<std::size_t>(v.kind());
  switch (v.kind()) {
    case json::Kind::kUndefined:
    case json::Kind::kNull:
      return h;
    case json::Kind::kBoolean:
      return Mix(h, v.as_bool() ? 1 : 0);
    case json::Kind::kNumber: {
      // Hashes Decimal's sign, exponent and digits instead of the literal text, because JsonEqual
      // treats literals of equal decimal value as equal.
      Decimal d(v.as_number().text());
      h = Mix(h, d.negative() ? 1 : 0);
      h = Mix(h, static_cast<std::size_t>(d.exponent()));
      for (std::size_t i = 0; i < d.digit_count(); ++i)
        h = Mix(h, static_cast<std::size_t>(d.Digit(i)));
      return h;
    }
    case json::Kind::kString:
      return Mix(h, std::hash<std::string_view>()(v.as_string()));
    case json::Kind::kArray:
      for (const auto& item : v.as_array()) h = Mix(h, JsonHash(item));
      return h;
    case json::Kind::kObject: {
      // Order-independent; a name counts once, with its last value.
      const auto& members = v.as_object();
      // Addition commutes, so member order does not change the sum. Earlier duplicates are
      // skipped, just as ObjectEqual skips them.
      std::size_t sum = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < members.size() && !later; ++j)
          later = members[j].name == members[i].name;
        if (!later)
          sum += Mix(std::hash<std::string_view>()(members[i].name),
                     JsonHash(members[i].value));
      }
      return Mix(h, sum);
    }
  }
  return h;
}

bool JsonEqual(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::kUndefined:
    case json::Kind::kNull:
      return true;
    case json::Kind::kBoolean:
      return a.as_bool() == b.as_bool();
    case json::Kind::kNumber:
      // Identical text is a fast path. Otherwise both literals are parsed, so "1" and "1.0"
      // compare by value.
      return a.as_number().text() == b.as_number().text() ||
             Compare(Decimal(a.as_number().text()),
                     Decimal(b.as_number().text())) == 0;
    case json::Kind::kString:
      return a.as_string() == b.as_string();
    case json::Kind::kArray: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!JsonEqual(x[i], y[i])) return false;
      }
      return true;
    }
    case json::Kind::kObject:
      return ObjectEqual(a.as_object(), b.as_object());
  }
  return false;
}

bool IsIntegral(const json::Number& n) {
  // Without a fraction or an exponent the literal is an integer. Literals
  // are short, so a plain loop beats a search for a set of characters.
  for (char c : n.text()) {
    // Only a literal with a fraction or an exponent pays for parsing. Decimal then decides, so
    // "2.0" or "1e2" can still count as integral.
    if (c == '.' || c == 'e' || c == 'E') return Decimal(n.text()).IsInteger();
  }
  return true;
}

std::string_view TypeOf(const json::Value& v) {
  if (v.is_number()) return IsIntegral(v.as_number()) ? "integer" : "number";
  return json::KindName(v.kind());
}

std::size_t CodePointCount(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    // Counts every byte that is not a continuation byte: "é" (C3 A9) counts as 1. Invalid UTF-8
    // gets no check and is counted by the same rule.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string Describe(const json::Value& v) {
  std::string out;
  AppendDescribed(out, v);
  return out;
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

void AppendDescribed(std::string& out, const json::Value& v) {
  const std::size_t start = out.size();
  try {
    json::WriteTo(out, v);
  } catch (const json::WriteError&) {
    // A WriteError can leave partial output behind. Resizing to start removes it before the
    // placeholder is added, and the placeholder is not cut.
    out.resize(start);
    out += "(a deeply nested value)";
    return;
  }
  CutFrom(out, start);
}

void AppendQuoted(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  json::WriteString(out, text);
  CutFrom(out, start);
}

char* PutPointerToken(char* out, std::string_view token) {
  // A plain byte loop: tokens are short.
  *out++ = '/';
  for (const char c : token) {
    // '~' becomes "~0" and '/' becomes "~1", so every byte can double, hence the caller's room of
    // 1 + 2 * size. Example: "a/b" becomes "/a~1b".
    if (c == '~' || c == '/') {
      *out++ = '~';
      *out++ = c == '~' ? '0' : '1';
    } else {
      *out++ = c;
    }
  }
  return out;
}

void AppendPointerToken(std::string& out, std::string_view token) {
  const std::size_t start = out.size();
  // Grows out to the worst case, writes in place, then shrinks to the returned end. For "a/b" it
  // reserves 7 bytes and keeps 5.
  out.resize(start + 1 + 2 * token.size());
  out.resize(static_cast<std::size_t>(
      PutPointerToken(out.data() + start, token) - out.data()));
}

}  // namespace quorvex::jsonschema::internal
