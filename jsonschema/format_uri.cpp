// URIs and IRIs. URIs are read by a scanner of the RFC 3986 grammar; an IRI
// is checked by percent-encoding its non-ASCII characters (which must be
// ucschar, or iprivate inside the query) and reading the resulting URI.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema::format_internal {
namespace {

// The character classes of the grammar, one table lookup per character.
enum CharClass : unsigned char {
  kUnreserved = 1,  // ALPHA / DIGIT / "-" / "." / "_" / "~"
  kSubDelim = 2,    // "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," /
                    // ";" / "="
  kPchar = 4,       // unreserved / sub-delims / ":" / "@"
  // Further characters some runs take, so that each run is one lookup per
  // character.
  kColon = 8,          // ":"
  kSlash = 16,         // "/"
  kQuestion = 32,      // "?"
  kPcharNoColon = 64,  // pchar except ":"
};

constexpr std::array<unsigned char, 256> kCharClasses = [] {
  std::array<unsigned char, 256> classes{};
  auto add = [&](std::string_view chars, unsigned char bits) {
    for (char c : chars) classes[static_cast<unsigned char>(c)] |= bits;
  };
  constexpr std::string_view kUnreservedChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  constexpr std::string_view kSubDelimChars = "!$&'()*+,;=";
  add(kUnreservedChars, kUnreserved | kPchar | kPcharNoColon);
  add(kSubDelimChars, kSubDelim | kPchar | kPcharNoColon);
  add(":", kPchar | kColon);
  add("@", kPchar | kPcharNoColon);
  add("/", kSlash);
  add("?", kQuestion);
  return classes;
}();

bool InClass(char c, unsigned bits) {
  return (kCharClasses[static_cast<unsigned char>(c)] & bits) != 0;
}
bool IsUnreserved(char c) { return InClass(c, kUnreserved); }
bool IsSubDelim(char c) { return InClass(c, kSubDelim); }

// One URI or relative reference, read from left to right: each Read...
// consumes its production at `pos_` and answers whether it was well formed.
class UriScanner {
 public:
  explicit UriScanner(std::string_view text) : text_(text) {}

  // URI = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
  bool ReadUri() {
    return ReadScheme() && Take(':') && ReadHierPart(false) && ReadTail();
  }

  // URI-reference = URI / relative-ref: a reference with a scheme is a URI;
  // otherwise a colon in its first segment makes it neither.
  bool ReadUriReference() {
    const std::size_t end = text_.find_first_of(":/?#");
    if (end != std::string_view::npos && text_[end] == ':' && ReadScheme() &&
        pos_ == end) {
      return Take(':') && ReadHierPart(false) && ReadTail();
    }
    pos_ = 0;
    return ReadHierPart(true) && ReadTail();
  }

 private:
  bool AtEnd() const { return pos_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
  bool ReadScheme() {
    if (!IsAsciiAlpha(Peek())) return false;
    while (IsAsciiAlpha(Peek()) || IsAsciiDigit(Peek()) || Peek() == '+' ||
           Peek() == '-' || Peek() == '.') {
      ++pos_;
    }
    return true;
  }

  // Consumes characters of the classes `bits` and pct-encoded triples (a
  // malformed "%" stops the run and is recorded in `malformed_`).
  void ReadRun(unsigned bits) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + pos_;
    // Runs are long and mostly plain characters: four are tested per branch.
    while (end - p >= 4 && (InClass(p[0], bits) & InClass(p[1], bits) &
                            InClass(p[2], bits) & InClass(p[3], bits)))
      p += 4;
    while (p != end) {
      if (InClass(*p, bits)) {
        ++p;
        continue;
      }
      if (*p != '%') break;
      if (end - p > 2 && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
        p += 3;
        continue;
      }
      malformed_ = true;
      break;
    }
    pos_ = static_cast<std::size_t>(p - begin);
  }

  // hier-part (or relative-part when `relative`): "//" authority
  // path-abempty, or a path that does not start with "//".
  bool ReadHierPart(bool relative) {
    if (text_.substr(pos_, 2) == "//") {
      pos_ += 2;
      if (!ReadAuthority()) return false;
    } else if (relative) {
      // path-noscheme: no ":" in the first segment.
      ReadRun(kPcharNoColon);
      if (Peek() == ':') return false;
    }
    ReadRun(kPchar | kSlash);
    return !malformed_;
  }

  // authority = [ userinfo "@" ] host [ ":" port ]
  bool ReadAuthority() {
    const std::size_t start = pos_;
    ReadRun(kUnreserved | kSubDelim | kColon);
    if (malformed_) return false;
    if (!Take('@')) {
      // No userinfo: the run just read is the host up to the ":" of a port
      // (host characters are those of userinfo but ":"), read only once.
      const std::size_t end = pos_;
      const std::size_t colon = text_.substr(start, end - start).find(':');
      pos_ = colon == std::string_view::npos ? end : start + colon;
      if (pos_ == start && Peek() == '[' && !ReadIpLiteral()) return false;
    } else if (Peek() == '[') {
      if (!ReadIpLiteral()) return false;
    } else {
      ReadRun(kUnreserved | kSubDelim);
    }
    if (Take(':')) {
      while (IsAsciiDigit(Peek())) ++pos_;
    }
    // path-abempty follows: nothing, or a "/".
    return !malformed_ &&
           (AtEnd() || Peek() == '/' || Peek() == '?' || Peek() == '#');
  }

  // IP-literal = "[" ( IPv6address / IPvFuture ) "]"
  bool ReadIpLiteral() {
    const std::size_t close = text_.find(']', pos_);
    if (close == std::string_view::npos) return false;
    const std::string_view inside = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V'))
      return IsIpvFuture(inside);
    return IsIpv6(inside);
  }

  // IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
  static bool IsIpvFuture(std::string_view text) {
    std::size_t i = 1;
    while (i < text.size() && IsHexDigit(text[i])) ++i;
    if (i == 1 || i >= text.size() || text[i] != '.') return false;
    if (++i == text.size()) return false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':') return false;
    }
    return true;
  }

  // [ "?" query ] [ "#" fragment ], then the end.
  bool ReadTail() {
    if (Take('?')) ReadRun(kPchar | kSlash | kQuestion);
    if (Take('#')) ReadRun(kPchar | kSlash | kQuestion);
    return !malformed_ && AtEnd();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool malformed_ = false;
};

bool IsUriText(std::string_view text, bool reference) {
  UriScanner scanner(text);
  return reference ? scanner.ReadUriReference() : scanner.ReadUri();
}

// The URI an IRI maps to, or nothing when it holds a character no IRI may.
std::optional<std::string> IriToUri(std::string_view text) {
  const std::size_t fragment = text.find('#');
  const std::size_t query = text.find('?');
  const bool has_query =
      query != std::string_view::npos &&
      (fragment == std::string_view::npos || query < fragment);
  std::string uri;
  uri.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = NextCodePoint(text, pos);
    if (!c) return std::nullopt;
    if (*c < 0x80) {
      uri.push_back(static_cast<char>(*c));
      continue;
    }
    const bool in_query =
        has_query && start > query &&
        (fragment == std::string_view::npos || start < fragment);
    if (!IsUcsChar(*c) && !(in_query && IsIriPrivate(*c))) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = start; i < pos; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri;
}

bool IsIriText(std::string_view text, bool reference) {
  const std::optional<std::string> uri = IriToUri(text);
  return uri && IsUriText(*uri, reference);
}

}  // namespace

bool IsUri(std::string_view text) { return IsUriText(text, false); }
bool IsUriReference(std::string_view text) { return IsUriText(text, true); }
bool IsIri(std::string_view text) { return IsIriText(text, false); }
bool IsIriReference(std::string_view text) { return IsIriText(text, true); }

}  // namespace quorvex::jsonschema::format_internal
