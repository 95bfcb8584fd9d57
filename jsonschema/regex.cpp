#include "jsonschema/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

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

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// Most schema patterns are a fixed run of ASCII character classes between
// "^" and "$" ("^[A-Z]{3}-[0-9]{6}$"), at most with a few groups of
// alternatives, optional ones included ("^[0-9]{5}(-[0-9]{4})?$"). Those are
// matched here, without the general engine: the groups are spelt out into
// plain runs, any of which may match, and in each run every class takes as
// many characters as it may, which is the only way to match when no class
// that may repeat a variable number of times shares a character with what
// can follow it. Unanchored fixed runs ("f.o") are searched here too.
class PlainPattern {
 public:
  // False when `pattern` is not of that form; the engine then decides.
  bool Read(std::string_view pattern) {
    if (pattern.size() < 2 || pattern.front() != '^' || pattern.back() != '$')
      return false;
    std::string_view body = pattern.substr(1, pattern.size() - 2);
    if (body.empty()) return false;
    variants_.assign(1, {});
    std::size_t i = 0;
    while (i < body.size()) {
      if (body[i] == '(') {
        if (!ReadGroup(body, i)) return false;
        continue;
      }
      Atom atom;
      if (!ReadAtom(body, i, atom.chars) || !ReadCount(body, i, atom))
        return false;
      for (auto& atoms : variants_) {
        if (atoms.size() == kMaxAtoms) return false;
        atoms.push_back(atom);
      }
    }
    for (const auto& atoms : variants_) {
      if (!Greedy(atoms)) return false;
    }
    for (const auto& atoms : variants_) layouts_.push_back(Lay(atoms));
    return true;
  }

  // Unanchored patterns that are a fixed run of classes ("f.o", "x",
  // "[0-9]{4}"), searched at every position. "." is every byte but "\n",
  // as in the engine, which a search may use only on ASCII subjects (the
  // engine's "." takes a whole character); the other classes hold ASCII
  // bytes alone, which never occur inside a longer UTF-8 character.
  bool ReadUnanchored(std::string_view pattern) {
    if (pattern.empty() || pattern.front() == '^' || pattern.back() == '$')
      return false;
    search_.clear();
    any_char_ = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
      CharSet set;
      if (pattern[i] == '.') {
        for (int c = 0; c < 0x80; ++c) {
          if (c != '\n') set.Add(static_cast<unsigned char>(c));
        }
        any_char_ = true;
        ++i;
      } else if (!ReadAtom(pattern, i, set)) {
        return false;
      }
      Atom atom;
      if (!ReadCount(pattern, i, atom) || atom.min != atom.max ||
          search_.size() + atom.min > kMaxAtoms)
        return false;
      search_.insert(search_.end(), atom.min, set);
    }
    return !search_.empty();
  }

  // Whether the search may run on `subject`; the engine decides otherwise.
  bool Searches(std::string_view subject) const {
    return !any_char_ || IsAscii(subject);
  }

  bool Search(std::string_view subject) const {
    const std::size_t n = search_.size();
    if (subject.size() < n) return false;
    const char* p = subject.data();
    const char* const last = p + (subject.size() - n);
    for (; p <= last; ++p) {
      std::size_t k = 0;
      while (k < n && search_[k].Has(p[k])) ++k;
      if (k == n) return true;
    }
    return false;
  }

  bool Match(std::string_view subject) const {
    for (std::size_t v = 0; v < variants_.size(); ++v) {
      const Layout& layout = layouts_[v];
      if (layout.placed ? MatchPlaced(layout, subject)
                        : MatchRun(variants_[v], subject))
        return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kMaxAtoms = 32;
  static constexpr std::size_t kMaxVariants = 8;
  static constexpr std::uint32_t kMaxCount = 1000;

  struct CharSet {
    // ASCII members by bit, for comparing sets, and every byte value's
    // membership by entry, so that a test is one load.
    std::uint64_t bits[2] = {0, 0};
    std::array<bool, 256> members{};
    void Add(unsigned char c) {
      bits[c >> 6] |= std::uint64_t{1} << (c & 63);
      members[c] = true;
    }
    bool Has(char c) const { return members[static_cast<unsigned char>(c)]; }
    bool Meets(const CharSet& o) const {
      return (bits[0] & o.bits[0]) != 0 || (bits[1] & o.bits[1]) != 0;
    }
    void Merge(const CharSet& o) {
      bits[0] |= o.bits[0];
      bits[1] |= o.bits[1];
    }
  };
  struct Atom {
    CharSet chars;
    std::uint32_t min = 1;
    std::uint32_t max = 1;
  };

  static bool Printable(char c) { return c > 0x20 && c < 0x7f; }
  static bool Punctuation(char c) {
    return Printable(c) && !std::isalnum(static_cast<unsigned char>(c));
  }
  static void AddDigits(CharSet& set) {
    for (char c = '0'; c <= '9'; ++c) set.Add(c);
  }

  // One literal, escaped punctuation, "\d" or bracketed class.
  static bool ReadAtom(std::string_view p, std::size_t& i, CharSet& set) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return false;
      char e = p[i + 1];
      i += 2;
      if (e == 'd') {
        AddDigits(set);
        return true;
      }
      if (!Punctuation(e)) return false;
      set.Add(e);
      return true;
    }
    if (c == '[') return ReadClass(p, i, set);
    if (!Printable(c) ||
        std::string_view("^$.|?*+()[]{}").find(c) != std::string_view::npos)
      return false;
    set.Add(c);
    ++i;
    return true;
  }

  // "[...]" of literals, ranges, escaped punctuation and "\d"; no negation.
  static bool ReadClass(std::string_view p, std::size_t& i, CharSet& set) {
    std::size_t j = i + 1;
    if (j >= p.size() || p[j] == '^' || p[j] == ']') return false;
    while (j < p.size() && p[j] != ']') {
      char first = p[j];
      if (first == '[') return false;
      if (first == '\\') {
        if (j + 1 >= p.size()) return false;
        char e = p[j + 1];
        j += 2;
        if (e == 'd') {
          AddDigits(set);
          continue;
        }
        if (!Punctuation(e)) return false;
        first = e;
        if (j < p.size() && p[j] == '-') return false;  // a range from it
        set.Add(first);
        continue;
      }
      if (!Printable(first)) return false;
      ++j;
      if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
        char last = p[j + 1];
        if (!Printable(last) || last == '\\' || last == '[' || last < first)
          return false;
        for (int k = first; k <= last; ++k)
          set.Add(static_cast<unsigned char>(k));
        j += 2;
        continue;
      }
      set.Add(first);
    }
    if (j >= p.size()) return false;
    i = j + 1;
    return true;
  }

  static bool ReadNumber(std::string_view p, std::size_t& i,
                         std::uint32_t& out) {
    std::size_t start = i;
    std::uint32_t n = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
      n = n * 10 + static_cast<std::uint32_t>(p[i] - '0');
      if (n > kMaxCount) return false;
      ++i;
    }
    out = n;
    return i > start;
  }

  // An optional "?", "*", "+", "{n}", "{n,}" or "{n,m}"; lazy forms are left
  // to the engine.
  static bool ReadCount(std::string_view p, std::size_t& i, Atom& atom) {
    if (i >= p.size()) return true;
    char c = p[i];
    if (c == '?' || c == '*' || c == '+') {
      atom.min = c == '+' ? 1 : 0;
      atom.max = c == '?' ? 1 : UINT32_MAX;
      ++i;
    } else if (c == '{') {
      ++i;
      if (!ReadNumber(p, i, atom.min)) return false;
      atom.max = atom.min;
      if (i < p.size() && p[i] == ',') {
        ++i;
        atom.max = UINT32_MAX;
        if (i < p.size() && p[i] != '}' && !ReadNumber(p, i, atom.max))
          return false;
      }
      if (i >= p.size() || p[i] != '}' || atom.max < atom.min) return false;
      ++i;
    } else {
      return true;
    }
    return i >= p.size() ||
           std::string_view("?*+{").find(p[i]) == std::string_view::npos;
  }

  // "(...)" or "(?:...)" of alternatives made of atoms, optionally
  // followed by "?"; every run so far continues with each alternative.
  bool ReadGroup(std::string_view p, std::size_t& i) {
    ++i;
    if (p.substr(i, 2) == "?:") i += 2;
    std::vector<std::vector<Atom>> alternatives;
    alternatives.emplace_back();
    while (true) {
      if (i >= p.size()) return false;
      if (p[i] == ')') break;
      if (p[i] == '|') {
        alternatives.emplace_back();
        ++i;
        continue;
      }
      Atom atom;
      if (!ReadAtom(p, i, atom.chars) || !ReadCount(p, i, atom)) return false;
      alternatives.back().push_back(atom);
    }
    ++i;
    if (i < p.size() && p[i] == '?') {
      alternatives.emplace_back();
      ++i;
    }
    if (i < p.size() &&
        std::string_view("?*+{").find(p[i]) != std::string_view::npos)
      return false;
    if (variants_.size() * alternatives.size() > kMaxVariants) return false;
    std::vector<std::vector<Atom>> spelt;
    for (const auto& head : variants_) {
      for (const auto& tail : alternatives) {
        if (head.size() + tail.size() > kMaxAtoms) return false;
        auto& atoms = spelt.emplace_back(head);
        atoms.insert(atoms.end(), tail.begin(), tail.end());
      }
    }
    variants_ = std::move(spelt);
    return true;
  }

  // Whether taking the longest run at every atom is exact: an atom of
  // variable length shares no character with the atoms that may follow it
  // up to and including the next one that must take at least one.
  static bool Greedy(const std::vector<Atom>& atoms) {
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      if (atoms[a].min == atoms[a].max) continue;
      CharSet next;
      for (std::size_t b = a + 1; b < atoms.size(); ++b) {
        next.Merge(atoms[b].chars);
        if (atoms[b].min > 0) break;
      }
      if (atoms[a].chars.Meets(next)) return false;
    }
    return true;
  }

  static bool MatchRun(const std::vector<Atom>& atoms,
                       std::string_view subject) {
    const char* p = subject.data();
    const char* const end = p + subject.size();
    for (const Atom& atom : atoms) {
      const char* const start = p;
      const char* const limit =
          static_cast<std::size_t>(end - p) > atom.max ? p + atom.max : end;
      while (p != limit && atom.chars.Has(*p)) ++p;
      if (static_cast<std::size_t>(p - start) < atom.min) return false;
    }
    return p == end;
  }

  // A run with at most one atom of variable length: the subject's length
  // alone places every atom, so each character is tested against the class
  // of its position, without a branch per character.
  struct Layout {
    bool placed = false;
    std::vector<const CharSet*> head;  // classes before the variable atom
    std::vector<const CharSet*> tail;  // classes after it
    const CharSet* middle = nullptr;   // the variable atom's class, if any
    std::size_t min = 0;               // subject lengths that may match
    std::size_t max = 0;
  };

  static Layout Lay(const std::vector<Atom>& atoms) {
    Layout layout;
    std::size_t variable = atoms.size();
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      if (atoms[a].min == atoms[a].max) continue;
      if (variable != atoms.size()) return {};
      variable = a;
    }
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      if (a == variable) continue;
      auto& side = a < variable ? layout.head : layout.tail;
      side.insert(side.end(), atoms[a].min, &atoms[a].chars);
    }
    layout.min = layout.max = layout.head.size() + layout.tail.size();
    if (variable != atoms.size()) {
      layout.middle = &atoms[variable].chars;
      layout.min += atoms[variable].min;
      layout.max = atoms[variable].max == UINT32_MAX
                       ? SIZE_MAX
                       : layout.max + atoms[variable].max;
    }
    layout.placed = true;
    return layout;
  }

  static bool MatchPlaced(const Layout& layout, std::string_view subject) {
    const std::size_t size = subject.size();
    if (size < layout.min || size > layout.max) return false;
    const char* p = subject.data();
    bool ok = true;
    for (const CharSet* set : layout.head) ok &= set->Has(*p++);
    const char* const tail = subject.data() + size - layout.tail.size();
    while (p != tail) ok &= layout.middle->Has(*p++);
    for (const CharSet* set : layout.tail) ok &= set->Has(*p++);
    return ok;
  }

  std::vector<std::vector<Atom>> variants_;
  std::vector<Layout> layouts_;
  std::vector<CharSet> search_;  // an unanchored run's classes
  bool any_char_ = false;        // it holds "."
};

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;  // compiled to machine code
  bool anchored_run = false;
  bool searched_run = false;  // an unanchored fixed run
  PlainPattern run;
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
  code_->anchored_run = code_->run.Read(pattern);
  code_->searched_run =
      !code_->anchored_run && code_->run.ReadUnanchored(pattern);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

Regex::Result Regex::SearchRun(std::string_view subject) const {
  if (code_->run.Searches(subject))
    return code_->run.Search(subject) ? Result::kMatch : Result::kNoMatch;
  return SearchEngine(subject);
}

Regex::Result Regex::Search(std::string_view subject) const {
  if (code_->anchored_run)
    return code_->run.Match(subject) ? Result::kMatch : Result::kNoMatch;
  if (code_->searched_run) return SearchRun(subject);
  return SearchEngine(subject);
}

Regex::Result Regex::SearchEngine(std::string_view subject) const {
  thread_local MatchState state;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // ASCII text is valid UTF-8, so the compiled code may run directly,
  // without the checks of the general entry.
  const bool ascii = IsAscii(subject);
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
