// Syntax of ECMAScript regular expressions as compiled with the "u" flag
// (no Annex B leniency): named groups, lookbehind of any width, the
// modifier groups "(?ims-ims:...)", Unicode property escapes. Group names
// must be unique in the pattern. Groups nested deeper than kMaxDepth are
// refused rather than risk the stack.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema::format_internal {
namespace {

// Each nested group recurses through Disjunction, Alternative, Term, Atom, Group and GroupBody, so
// this cap bounds the stack depth that a pattern can force.
constexpr int kMaxDepth = 200;

// General_Category values with their aliases.
constexpr std::string_view kGeneralCategories[] = {
    "C",
    "Other",
    "Cc",
    "Control",
    "cntrl",
    "Cf",
    "Format",
    "Cn",
    "Unassigned",
    "Co",
    "Private_Use",
    "Cs",
    "Surrogate",
    "L",
    "Letter",
    "LC",
    "Cased_Letter",
    "Ll",
    "Lowercase_Letter",
    "Lm",
    "Modifier_Letter",
    "Lo",
    "Other_Letter",
    "Lt",
    "Titlecase_Letter",
    "Lu",
    "Uppercase_Letter",
    "M",
    "Mark",
    "Combining_Mark",
    "Mc",
    "Spacing_Mark",
    "Me",
    "Enclosing_Mark",
    "Mn",
    "Nonspacing_Mark",
    "N",
    "Number",
    "Nd",
    "Decimal_Number",
    "digit",
    "Nl",
    "Letter_Number",
    "No",
    "Other_Number",
    "P",
    "Punctuation",
    "punct",
    "Pc",
    "Connector_Punctuation",
    "Pd",
    "Dash_Punctuation",
    "Pe",
    "Close_Punctuation",
    "Pf",
    "Final_Punctuation",
    "Pi",
    "Initial_Punctuation",
    "Po",
    "Other_Punctuation",
    "Ps",
    "Open_Punctuation",
    "S",
    "Symbol",
    "Sc",
    "Currency_Symbol",
    "Sk",
    "Modifier_Symbol",
    "Sm",
    "Math_Symbol",
    "So",
    "Other_Symbol",
    "Z",
    "Separator",
    "Zl",
    "Line_Separator",
    "Zp",
    "Paragraph_Separator",
    "Zs",
    "Space_Separator",
};

// Binary Unicode properties with their aliases.
constexpr std::string_view kBinaryProperties[] = {
    "ASCII",
    "ASCII_Hex_Digit",
    "AHex",
    "Alphabetic",
    "Alpha",
    "Any",
    "Assigned",
    "Bidi_Control",
    "Bidi_C",
    "Bidi_Mirrored",
    "Bidi_M",
    "Case_Ignorable",
    "CI",
    "Cased",
    "Changes_When_Casefolded",
    "CWCF",
    "Changes_When_Casemapped",
    "CWCM",
    "Changes_When_Lowercased",
    "CWL",
    "Changes_When_NFKC_Casefolded",
    "CWKCF",
    "Changes_When_Titlecased",
    "CWT",
    "Changes_When_Uppercased",
    "CWU",
    "Dash",
    "Default_Ignorable_Code_Point",
    "DI",
    "Deprecated",
    "Dep",
    "Diacritic",
    "Dia",
    "Emoji",
    "Emoji_Component",
    "EComp",
    "Emoji_Modifier",
    "EMod",
    "Emoji_Modifier_Base",
    "EBase",
    "Emoji_Presentation",
    "EPres",
    "Extended_Pictographic",
    "ExtPict",
    "Extender",
    "Ext",
    "Grapheme_Base",
    "Gr_Base",
    "Grapheme_Extend",
    "Gr_Ext",
    "Hex_Digit",
    "Hex",
    "IDS_Binary_Operator",
    "IDSB",
    "IDS_Trinary_Operator",
    "IDST",
    "ID_Continue",
    "IDC",
    "ID_Start",
    "IDS",
    "Ideographic",
    "Ideo",
    "Join_Control",
    "Join_C",
    "Logical_Order_Exception",
    "LOE",
    "Lowercase",
    "Lower",
    "Math",
    "Noncharacter_Code_Point",
    "NChar",
    "Pattern_Syntax",
    "Pat_Syn",
    "Pattern_White_Space",
    "Pat_WS",
    "Quotation_Mark",
    "QMark",
    "Radical",
    "Regional_Indicator",
    "RI",
    "Sentence_Terminal",
    "STerm",
    "Soft_Dotted",
    "SD",
    "Terminal_Punctuation",
    "Term",
    "Unified_Ideograph",
    "UIdeo",
    "Uppercase",
    "Upper",
    "Variation_Selector",
    "VS",
    "White_Space",
    "space",
    "XID_Continue",
    "XIDC",
    "XID_Start",
    "XIDS",
};

// A linear search with exact, case-sensitive comparison, so "letter" does not match "Letter".
template <std::size_t N>
bool Contains(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Script values are checked by PCRE2, whose Unicode tables know them (it
// also takes loose spellings such as "latin").
bool IsScriptValue(std::string_view value) {
  // Allowing only letters and underscores keeps characters such as "}" from changing the probe
  // pattern. For example, "Latin" builds "\p{sc=Latin}", and PCRE2 then decides whether the name
  // exists.
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return IsAsciiAlpha(c) || c == '_';
  }) && PatternCompiles("\\p{sc=" + std::string(value) + "}");
}

// Appends the UTF-8 form of `c`.
void AppendUtf8(std::string& out, char32_t c) {
  // The branches pick 1 to 4 bytes by code point size. For example, U+00E9 gives 0xC0|0x3 = 0xC3,
  // then 0x80|0x29 = 0xA9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Compares two decimal digit strings by value.
bool DecimalLess(std::string_view a, std::string_view b) {
  // Leading zeros are stripped first, and an all-zero string becomes empty. After that a shorter
  // string is smaller, and equal lengths compare lexically. For example, "010" against "9" becomes
  // "10" against "9", so the result is false.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// One parse of one pattern. Holds a view of the pattern, which must outlive
// it.
class PatternParser {
 public:
  explicit PatternParser(std::string_view text) : text_(text) {}

  // Both checks run only after the whole pattern is read, so forward references pass. For example,
  // "(a)\2" has one capture and a largest reference of "2", and DecimalLess("1","2") makes it
  // fail. Every \k<name> must also name some group.
  bool Parse() {
    if (!Disjunction() || pos_ != text_.size()) return false;
    if (!max_backreference_.empty() &&
        DecimalLess(std::to_string(capture_count_), max_backreference_)) {
      return false;
    }
    return std::all_of(named_references_.begin(), named_references_.end(),
                       [&](const std::string& name) {
                         return std::find(group_names_.begin(),
                                          group_names_.end(),
                                          name) != group_names_.end();
                       });
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // `ahead` lets callers peek past the current character without running off the end.
  bool At(char c, std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() && text_[pos_ + ahead] == c;
  }
  bool Consume(char c) {
    if (!At(c)) return false;
    ++pos_;
    return true;
  }
  bool ConsumePrefix(std::string_view prefix) {
    if (!text_.substr(pos_).starts_with(prefix)) return false;
    pos_ += prefix.size();
    return true;
  }
  bool AtQuantifier() const { return At('*') || At('+') || At('?') || At('{'); }

  bool Disjunction() {
    if (!Alternative()) return false;
    while (Consume('|')) {
      if (!Alternative()) return false;
    }
    return true;
  }

  bool Alternative() {
    // Stops at "|" or ")" without consuming it. A stray ")" at top level leaves pos_ short of the
    // end, so Parse fails.
    while (!AtEnd() && !At('|') && !At(')')) {
      if (!Term()) return false;
    }
    return true;
  }

  // A parenthesised disjunction whose opening has been read.
  bool GroupBody() {
    // Depth goes up before the body is parsed and comes back down on both success and failure, so
    // sibling groups do not add up.
    if (++depth_ > kMaxDepth) return false;
    const bool ok = Disjunction() && Consume(')');
    --depth_;
    return ok;
  }

  bool Term() {
    // Assertions cannot take a quantifier. For example, "^*" and "\b+" are refused.
    if (Consume('^') || Consume('$')) return !AtQuantifier();
    if (At('\\') && (At('b', 1) || At('B', 1))) {
      pos_ += 2;
      return !AtQuantifier();
    }
    if (ConsumePrefix("(?=") || ConsumePrefix("(?!") || ConsumePrefix("(?<=") ||
        ConsumePrefix("(?<!")) {
      // Lookarounds do not add to capture_count_, and they refuse a quantifier too.
      return GroupBody() && !AtQuantifier();
    }
    return Atom() && Quantifier();
  }

  bool Quantifier() {
    // The trailing "?" makes the quantifier lazy.
    if (Consume('*') || Consume('+') || Consume('?')) {
      Consume('?');
      return true;
    }
    // A "{" must start a full "{low}" or "{low,high}". For example, "a{" and "a{,5}" fail, "{3,}"
    // passes, and "{3,2}" fails because DecimalLess("2","3") is true.
    if (!Consume('{')) return true;
    const std::string_view low = Digits();
    if (low.empty()) return false;
    if (Consume(',')) {
      const std::string_view high = Digits();
      if (!high.empty() && DecimalLess(high, low)) return false;
    }
    if (!Consume('}')) return false;
    Consume('?');
    return true;
  }

  std::string_view Digits() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsAsciiDigit(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  bool Atom() {
    // Alternative only calls Term while text remains, so indexing here is in range. Quantifier and
    // closing characters cannot start an atom.
    const char c = text_[pos_];
    switch (c) {
      case '.':
        ++pos_;
        return true;
      case '(':
        ++pos_;
        return Group();
      case '[':
        ++pos_;
        return CharacterClass();
      case '\\':
        ++pos_;
        return AtomEscape();
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
      case ']':
        return false;
      default:
        // Reads a whole UTF-8 code point, so multibyte literals advance correctly and malformed
        // bytes fail.
        return NextCodePoint(text_, pos_).has_value();
    }
  }

  bool Group() {
    if (!Consume('?')) {
      ++capture_count_;
      return GroupBody();
    }
    if (Consume(':')) return GroupBody();
    if (Consume('<')) {
      std::string name;
      if (!GroupName(name)) return false;
      // A name used twice fails, even when the two uses sit in different alternatives.
      if (std::find(group_names_.begin(), group_names_.end(), name) !=
          group_names_.end()) {
        return false;
      }
      group_names_.push_back(std::move(name));
      ++capture_count_;
      return GroupBody();
    }
    // Anything else after "(?" must be a modifier group, such as "(?i:x)" or "(?-s:x)".
    return Modifiers() && GroupBody();
  }

  // "ims-ims:" of a modifier group: each flag at most once, not both sets
  // empty.
  bool Modifiers() {
    // `seen` is shared by both flag sets, so "(?i-i:x)" fails on the repeated "i". "(?-:x)" fails
    // because no flag was given.
    std::string seen;
    const auto flags = [&] {
      while (At('i') || At('m') || At('s')) {
        if (seen.find(text_[pos_]) != std::string::npos) return false;
        seen.push_back(text_[pos_++]);
      }
      return true;
    };
    if (!flags()) return false;
    if (Consume('-') && (!flags() || seen.empty())) return false;
    return Consume(':');
  }

  // A group name up to and past its ">".
  bool GroupName(std::string& name) {
    bool first = true;
    while (!Consume('>')) {
      if (AtEnd()) return false;
      char32_t c = 0;
      if (Consume('\\')) {
        if (!Consume('u')) return false;
        std::optional<char32_t> escaped;
        if (!UnicodeEscape(escaped) || !escaped) return false;
        c = *escaped;
      } else {
        const std::optional<char32_t> next = NextCodePoint(text_, pos_);
        if (!next) return false;
        c = *next;
      }
      if (first ? !IsIdentifierStartChar(c) : !IsIdentifierPartChar(c)) {
        return false;
      }
      AppendUtf8(name, c);
      first = false;
    }
    // An empty name "<>" fails here.
    return !first;
  }

  static bool IsIdentifierStartChar(char32_t c) {
    if (c == U'$' || c == U'_') return true;
    if (c < 0x80) return IsAsciiAlpha(static_cast<char>(c));
    // Built once on first use. \A and \z make it match only if the single encoded character has
    // the property.
    static const CompiledPattern pattern(R"(\A\p{ID_Start}\z)");
    std::string utf8;
    AppendUtf8(utf8, c);
    return pattern.Search(utf8);
  }

  static bool IsIdentifierPartChar(char32_t c) {
    // ZWNJ (U+200C) and ZWJ (U+200D) may continue a name but cannot start one.
    if (c == U'$' || c == U'_' || c == 0x200C || c == 0x200D) return true;
    if (c < 0x80) {
      return IsAsciiAlpha(static_cast<char>(c)) ||
             IsAsciiDigit(static_cast<char>(c));
    }
    static const CompiledPattern pattern(R"(\A\p{ID_Continue}\z)");
    std::string utf8;
    AppendUtf8(utf8, c);
    return pattern.Search(utf8);
  }

  bool AtomEscape() {
    if (AtEnd()) return false;
    const char c = text_[pos_];
    // All following digits are taken, so "\10" refers to group 10. The digits stay a string so
    // that huge numbers cannot overflow. Parse compares the largest one with the capture count at
    // the end.
    if (c >= '1' && c <= '9') {
      const std::string_view number = Digits();
      if (max_backreference_.empty() ||
          DecimalLess(max_backreference_, number)) {
        max_backreference_ = std::string(number);
      }
      return true;
    }
    // The referenced name only has to exist somewhere in the pattern, so "\k<a>(?<a>x)" is
    // accepted.
    if (Consume('k')) {
      std::string name;
      if (!Consume('<') || !GroupName(name)) return false;
      named_references_.push_back(std::move(name));
      return true;
    }
    std::optional<char32_t> single;
    return Escape(false, single);
  }

  // An escape after its backslash. `single` gets the character it stands
  // for, or stays empty for a class of characters.
  bool Escape(bool in_class, std::optional<char32_t>& single) {
    if (AtEnd()) return false;
    // The escape letter is consumed here, so each case reads only what follows it.
    const char c = text_[pos_++];
    switch (c) {
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
        return true;
      case 'p':
      case 'P':
        return UnicodeProperty();
      case 'f':
        single = U'\f';
        return true;
      case 'n':
        single = U'\n';
        return true;
      case 'r':
        single = U'\r';
        return true;
      case 't':
        single = U'\t';
        return true;
      case 'v':
        single = U'\v';
        return true;
      case 'c':
        if (AtEnd() || !IsAsciiAlpha(text_[pos_])) return false;
        // The letter modulo 32 gives a control code. For example, "J" (74) and "j" (106) both give
        // 10, a line feed.
        single = static_cast<char32_t>(text_[pos_++] % 32);
        return true;
      case '0':
        // "\0" followed by a digit is refused instead of being read as an octal escape.
        if (!AtEnd() && IsAsciiDigit(text_[pos_])) return false;
        single = 0;
        return true;
      case 'x': {
        if (pos_ + 2 > text_.size() || !IsHexDigit(text_[pos_]) ||
            !IsHexDigit(text_[pos_ + 1])) {
          return false;
        }
        // Takes exactly two hex digits. For example, "\x41" is 0x41.
        single = static_cast<char32_t>(HexValue(text_.substr(pos_, 2)));
        pos_ += 2;
        return true;
      }
      case 'u':
        return UnicodeEscape(single);
      // Outside a class, Term has already taken "\b" as an assertion, so this case only accepts
      // backspace inside a class. "\-" likewise counts only inside a class.
      case 'b':
        single = U'\b';
        return in_class;
      case '-':
        single = U'-';
        return in_class;
      default:
        // Identity escapes are allowed only for syntax characters and "/". For example, "\a" and
        // "\1" inside a class fail.
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) !=
            std::string_view::npos) {
          single = static_cast<char32_t>(c);
          return true;
        }
        return false;
    }
  }

  static std::uint32_t HexValue(std::string_view digits) {
    std::uint32_t value = 0;
    for (const char c : digits) {
      // The callers have already checked the digits. OR-ing 0x20 lowercases A–F; for example, "B"
      // (0x42) becomes 0x62, and 0x62 − "a" + 10 = 11.
      const std::uint32_t digit =
          IsAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + digit;
    }
    return value;
  }

  bool FourHex(std::uint32_t& value) {
    if (pos_ + 4 > text_.size()) return false;
    const std::string_view digits = text_.substr(pos_, 4);
    if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) return false;
    value = HexValue(digits);
    pos_ += 4;
    return true;
  }

  // "\u" escapes after the "u": four digits (a surrogate pair written as
  // two escapes is one character) or "{digits}" up to 10FFFF.
  bool UnicodeEscape(std::optional<char32_t>& single) {
    if (Consume('{')) {
      const std::size_t start = pos_;
      while (!AtEnd() && IsHexDigit(text_[pos_])) ++pos_;
      std::string_view digits = text_.substr(start, pos_ - start);
      if (digits.empty() || !Consume('}')) return false;
      digits.remove_prefix(
          std::min(digits.find_first_not_of('0'), digits.size() - 1));
      if (digits.size() > 6 || HexValue(digits) > 0x10FFFF) return false;
      single = HexValue(digits);
      return true;
    }
    std::uint32_t value = 0;
    if (!FourHex(value)) return false;
    if (value >= 0xD800 && value <= 0xDBFF && At('\\') && At('u', 1)) {
      const std::size_t save = pos_;
      pos_ += 2;
      std::uint32_t trail = 0;
      if (FourHex(trail) && trail >= 0xDC00 && trail <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (trail - 0xDC00);
      } else {
        // If the second escape is not a trail surrogate, the position is restored. That escape is
        // then parsed on its own, and the lead surrogate stays as the value.
        pos_ = save;
      }
    }
    single = value;
    return true;
  }

  // "{Name}" or "{Name=Value}" after "\p" or "\P".
  bool UnicodeProperty() {
    if (!Consume('{')) return false;
    const auto word = [&] {
      const std::size_t start = pos_;
      while (!AtEnd() && (IsAsciiAlpha(text_[pos_]) ||
                          IsAsciiDigit(text_[pos_]) || text_[pos_] == '_')) {
        ++pos_;
      }
      return text_.substr(start, pos_ - start);
    };
    const std::string_view name = word();
    // Only General_Category and Script/Script_Extensions take the "Name=Value" form. Any other
    // name fails.
    if (Consume('=')) {
      const std::string_view value = word();
      if (!Consume('}')) return false;
      if (name == "General_Category" || name == "gc") {
        return Contains(kGeneralCategories, value);
      }
      if (name == "Script" || name == "sc" || name == "Script_Extensions" ||
          name == "scx") {
        return IsScriptValue(value);
      }
      return false;
    }
    // A lone name must be a General_Category value or a binary property. For example, a bare
    // script name such as "\p{Latin}" fails.
    return Consume('}') && (Contains(kGeneralCategories, name) ||
                            Contains(kBinaryProperties, name));
  }

  // A class whose "[" has been read, up to and past its "]".
  bool CharacterClass() {
    Consume('^');
    while (!Consume(']')) {
      std::optional<char32_t> low;
      if (!ClassAtom(low)) return false;
      // A "-" forms a range only when something other than "]" follows, so in "[a-]" it is
      // literal. Both ends must be single characters in order: "[\d-z]" and "[z-a]" fail.
      if (At('-') && pos_ + 1 < text_.size() && !At(']', 1)) {
        ++pos_;
        std::optional<char32_t> high;
        if (!ClassAtom(high) || !low || !high || *low > *high) return false;
      }
    }
    return true;
  }

  bool ClassAtom(std::optional<char32_t>& single) {
    if (AtEnd()) return false;
    // Passing in_class lets "\b" mean backspace and allows "\-".
    if (Consume('\\')) return Escape(true, single);
    single = NextCodePoint(text_, pos_);
    return single.has_value();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Counts both plain and named capturing groups, for the backreference check in Parse.
  int capture_count_ = 0;
  // The largest "\N" seen, as its digits (may exceed any integer type).
  std::string max_backreference_;
  // Names of defined groups, used to find duplicates and to resolve \k references.
  std::vector<std::string> group_names_;
  // \k names, collected during the parse and checked only in Parse, so they may come before their
  // group.
  std::vector<std::string> named_references_;
};

}  // namespace

// Each call uses a fresh parser, so no state carries over between patterns.
bool IsEcmaRegex(std::string_view text) { return PatternParser(text).Parse(); }

}  // namespace quorvex::jsonschema::format_internal
