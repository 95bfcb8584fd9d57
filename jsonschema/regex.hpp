#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvex::jsonschema {

// An ECMA-262 regular expression ("pattern", "patternProperties") compiled
// once with PCRE2 in UTF mode. ECMA specifics are translated: \d and \w are
// ASCII-only, \s is the ECMA white-space set, "\uXXXX" and "\u{...}" escapes,
// "$" matches only at the very end, "[]" and "[^]" are allowed. Searching is
// bounded by match, depth and heap limits, so a catastrophic pattern ends
// with kLimit instead of hanging. A Regex is immutable and may be searched
// from several threads at once.
class Regex {
 public:
  enum class Result { kMatch, kNoMatch, kLimit };

  // Throws std::invalid_argument naming the problem when `pattern` does not
  // compile.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Unanchored search, as ECMA-262 RegExp.prototype.test does.
  Result Search(std::string_view subject) const;
  const std::string& source() const { return source_; }

 private:
  // Search of an unanchored fixed run, and of the general engine.
  [[gnu::noinline]] Result SearchRun(std::string_view subject) const;
  Result SearchEngine(std::string_view subject) const;
  struct Code;
  std::string source_;
  std::unique_ptr<Code> code_;
};

// The PCRE2 form of an ECMA-262 pattern (exposed for tests).
std::string TranslateEcmaPattern(std::string_view pattern);

}  // namespace quorvex::jsonschema
