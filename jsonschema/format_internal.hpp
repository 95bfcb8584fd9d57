#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

struct pcre2_real_code_8;

// Checks shared between the format translation units. Not part of the
// library's interface.
namespace quorvex::jsonschema::format_internal {

// Decodes the UTF-8 sequence that starts at `text[pos]` and moves `pos` past
// it. Nothing for a malformed, overlong or surrogate sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& pos);

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3987 ucschar and iprivate: the non-ASCII characters an IRI may hold
// (iprivate only in a query).
bool IsUcsChar(char32_t c);
bool IsIriPrivate(char32_t c);

// Dotted quad, decimal, no leading zeros.
bool IsIpv4(std::string_view text);
// RFC 4291 text form with an optional trailing dotted quad; no zone id.
bool IsIpv6(std::string_view text);

// A DNS name of LDH labels; labels starting "xn--" must be valid A-labels.
bool IsHostname(std::string_view text);
// Like IsHostname, also taking U-labels (IDNA2008) and the ideographic full
// stops as label separators.
bool IsIdnHostname(std::string_view text);
bool IsEmail(std::string_view text);
bool IsIdnEmail(std::string_view text);

bool IsUri(std::string_view text);
bool IsUriReference(std::string_view text);
bool IsIri(std::string_view text);
bool IsIriReference(std::string_view text);

// A PCRE2 pattern compiled once in UTF mode with Unicode properties. It is
// immutable, so one instance may serve every thread.
class CompiledPattern {
 public:
  // Throws std::invalid_argument when `pattern` does not compile.
  explicit CompiledPattern(std::string_view pattern);
  ~CompiledPattern();
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  // True when the pattern matches somewhere in `text`; false also for text
  // that is not valid UTF-8.
  bool Search(std::string_view text) const;

 private:
  pcre2_real_code_8* code_;
};

// True when PCRE2 compiles `pattern` in the mode of CompiledPattern.
bool PatternCompiles(std::string_view pattern);

// ECMAScript regular expression pattern, as compiled with the "u" flag.
bool IsEcmaRegex(std::string_view text);

}  // namespace quorvex::jsonschema::format_internal
