// Wraps PCRE2 for the format checks. CompiledPattern owns one compiled code for its whole
// lifetime. Search builds fresh match data on each call, so a single instance can serve concurrent
// callers. PatternCompiles compiles with the same options only to test a pattern, then frees the
// result.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema::format_internal {
namespace {

// UTF reads patterns and subjects as UTF-8, and UCP makes \d, \w and similar classes follow
// Unicode properties.
constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP;

pcre2_code* Compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                       pattern.size(), kOptions, &error, &offset, nullptr);
}

}  // namespace

CompiledPattern::CompiledPattern(std::string_view pattern)
    : code_(Compile(pattern)) {
  if (code_ == nullptr) {
    throw std::invalid_argument("pattern does not compile: " +
                                std::string(pattern));
  }
}

CompiledPattern::~CompiledPattern() { pcre2_code_free(code_); }

bool CompiledPattern::Search(std::string_view text) const {
  const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>
      match(pcre2_match_data_create_from_pattern(code_, nullptr),
            &pcre2_match_data_free);
  if (!match) throw std::bad_alloc();
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()),
                             text.size(), 0, 0, match.get(), nullptr);
  // Negative codes cover both "no match" and match errors such as invalid UTF-8, so either one
  // yields false.
  return rc >= 0;
}

bool PatternCompiles(std::string_view pattern) {
  pcre2_code* code = Compile(pattern);
  pcre2_code_free(code);
  return code != nullptr;
}

}  // namespace quorvex::jsonschema::format_internal
