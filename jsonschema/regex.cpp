#include "jsonschema/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorvex::jsonschema {
namespace {

constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::uint32_t kHeapLimitKib = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

// ECMA-262 WhiteSpace and LineTerminator code points.
constexpr std::string_view kEcmaSpaces =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ECMA-262 spells General_Category values in full; PCRE2 (before 10.43)
// knows only the short forms.
constexpr std::pair<std::string_view, std::string_view> kCategoryNames[] = {
    {"Letter", "L"},
    {"Cased_Letter", "L&"},
    {"Uppercase_Letter", "Lu"},
    {"Lowercase_Letter", "Ll"},
    {"Titlecase_Letter", "Lt"},
    {"Modifier_Letter", "Lm"},
    {"Other_Letter", "Lo"},
    {"Mark", "M"},
    {"Combining_Mark", "M"},
    {"Nonspacing_Mark", "Mn"},
    {"Spacing_Mark", "Mc"},
    {"Enclosing_Mark", "Me"},
    {"Number", "N"},
    {"Decimal_Number", "Nd"},
    {"digit", "Nd"},
    {"Letter_Number", "Nl"},
    {"Other_Number", "No"},
    {"Punctuation", "P"},
    {"punct", "P"},
    {"Connector_Punctuation", "Pc"},
    {"Dash_Punctuation", "Pd"},
    {"Open_Punctuation", "Ps"},
    {"Close_Punctuation", "Pe"},
    {"Initial_Punctuation", "Pi"},
    {"Final_Punctuation", "Pf"},
    {"Other_Punctuation", "Po"},
    {"Symbol", "S"},
    {"Math_Symbol", "Sm"},
    {"Currency_Symbol", "Sc"},
    {"Modifier_Symbol", "Sk"},
    {"Other_Symbol", "So"},
    {"Separator", "Z"},
    {"Space_Separator", "Zs"},
    {"Line_Separator", "Zl"},
    {"Paragraph_Separator", "Zp"},
    {"Other", "C"},
    {"Control", "Cc"},
    {"cntrl", "Cc"},
    {"Format", "Cf"},
    {"Surrogate", "Cs"},
    {"Private_Use", "Co"},
    {"Unassigned", "Cn"},
};

std::string_view PropertyName(std::string_view name) {
  for (std::string_view prefix :
       {"General_Category=", "gc=", "Script=", "sc="}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  for (const auto& [full, short_name] : kCategoryNames) {
    if (full == name) return short_name;
  }
  return name;
}

// Reads 4 hex digits at `pos`; -1 when they are not there.
long Hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

void AppendCodePoint(std::string& out, long cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[cp % 16]);
    cp /= 16;
  } while (cp > 0);
  out += "\\x{";
  out += digits;
  out += '}';
}

// Thread-local matching state: compiled patterns are shared between
// threads, match data and the JIT stack are not.
struct MatchState {
  MatchState() {
    data = pcre2_match_data_create(1, nullptr);
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKib);
    jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (jit_stack != nullptr)
      pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~MatchState() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
  }
  MatchState(const MatchState&) = delete;
  MatchState& operator=(const MatchState&) = delete;
  pcre2_match_data* data;
  pcre2_match_context* context;
  pcre2_jit_stack* jit_stack;
};

}  // namespace

std::string TranslateEcmaPattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      if (n == 's' || n == 'S') {
        if (in_class) {
          if (n == 's') {
            out += kEcmaSpaces;
          } else {
            out += "\\S";
          }
        } else {
          out += n == 's' ? "[" : "[^";
          out += kEcmaSpaces;
          out += ']';
        }
        ++i;
        continue;
      }
      if ((n == 'p' || n == 'P') && i + 2 < p.size() && p[i + 2] == '{') {
        auto close = p.find('}', i + 3);
        if (close != std::string_view::npos) {
          out += '\\';
          out += n;
          out += '{';
          out += PropertyName(p.substr(i + 3, close - i - 3));
          out += '}';
          i = close;
          continue;
        }
      }
      if (n == 'u') {
        if (i + 2 < p.size() && p[i + 2] == '{') {
          auto close = p.find('}', i + 3);
          if (close != std::string_view::npos) {
            out += "\\x{";
            out += p.substr(i + 3, close - i - 3);
            out += '}';
            i = close;
            continue;
          }
        }
        long cp = Hex4(p, i + 2);
        if (cp >= 0) {
          i += 5;
          // A surrogate pair written as two escapes is one code point.
          if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < p.size() &&
              p[i + 1] == '\\' && p[i + 2] == 'u') {
            long low = Hex4(p, i + 3);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            }
          }
          AppendCodePoint(out, cp);
          continue;
        }
      }
      out += c;
      out += n;
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      // "[]" matches nothing and "[^]" any character in ECMA; PCRE2 would
      // read the "]" as a literal member.
      bool negated = i + 1 < p.size() && p[i + 1] == '^';
      std::size_t close = i + 1 + (negated ? 1 : 0);
      if (close < p.size() && p[close] == ']') {
        out += negated ? "[\\s\\S]" : "(?!)";
        i = close;
        continue;
      }
      in_class = true;
      out += '[';
      if (negated) {
        out += '^';
        ++i;
      }
      continue;
    }
    out += c;
  }
  return out;
}

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;  // compiled to machine code
  ~Code() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern)
    : source_(pattern), code_(std::make_unique<Code>()) {
  std::string translated = TranslateEcmaPattern(pattern);
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::uint32_t options =
      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;
  code_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                    translated.size(), options, &error, &offset, nullptr);
  if (code_->code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    throw std::invalid_argument("Invalid regular expression \"" + source_ +
                                "\": " + reinterpret_cast<const char*>(buffer) +
                                ".");
  }
  code_->jit = pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE) == 0;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

Regex::Result Regex::Search(std::string_view subject) const {
  thread_local MatchState state;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // ASCII text is valid UTF-8, so the compiled code may run directly,
  // without the checks of the general entry.
  const bool ascii = std::all_of(subject.begin(), subject.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  int rc = code_->jit && ascii
               ? pcre2_jit_match(code_->code, text, subject.size(), 0, 0,
                                 state.data, state.context)
               : pcre2_match(code_->code, text, subject.size(), 0, 0,
                             state.data, state.context);
  if (rc >= 0) return Result::kMatch;
  if (rc == PCRE2_ERROR_NOMATCH) return Result::kNoMatch;
  return Result::kLimit;
}

}  // namespace quorvex::jsonschema
