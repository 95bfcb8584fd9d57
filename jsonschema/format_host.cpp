// Host names and e-mail addresses: RFC 1123 names, IDNA2008 labels through
// libidn2 (with the Bidi rule of RFC 5893 applied over the whole name), and
// the mailboxes of RFC 5321 and RFC 6531.

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema::format_internal {
namespace {

constexpr std::size_t kMaxLabelLength = 63;
constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLocalPartLength = 64;

struct IdnFree {
  void operator()(void* p) const { idn2_free(p); }
};

bool IsLdhLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-';
  });
}

// The U-label an A-label stands for; empty when it does not decode.
std::string ToUnicode(const std::string& ace) {
  char* raw = nullptr;
  if (idn2_to_unicode_8z8z(ace.c_str(), &raw, 0) != IDN2_OK) return {};
  const std::unique_ptr<char, IdnFree> owned(raw);
  return raw;
}

// One label checked for registration, in its ASCII (LDH or A-label) form
// and its Unicode form.
struct CheckedLabel {
  std::string ace;
  std::string unicode;
};

std::optional<CheckedLabel> CheckLabel(std::string label) {
  // DNS matches ASCII letters without regard to case; IDNA2008 takes only
  // lower-case letters, so fold them before the checks.
  for (char& c : label) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool ascii = std::all_of(label.begin(), label.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (ascii && !label.starts_with("xn--")) {
    if (!IsLdhLabel(label)) return std::nullopt;
    return CheckedLabel{label, label};
  }
  uint8_t* raw = nullptr;
  const int rc =
      ascii ? idn2_register_u8(nullptr,
                               reinterpret_cast<const uint8_t*>(label.c_str()),
                               &raw, 0)
            : idn2_register_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                               nullptr, &raw, IDN2_NFC_INPUT);
  const std::unique_ptr<uint8_t, IdnFree> owned(raw);
  if (rc != IDN2_OK || raw == nullptr) return std::nullopt;
  CheckedLabel checked{reinterpret_cast<const char*>(raw), {}};
  if (checked.ace.size() > kMaxLabelLength) return std::nullopt;
  checked.unicode = ToUnicode(checked.ace);
  if (checked.unicode.empty()) return std::nullopt;
  return checked;
}

// RFC 5893 section 2. A name with any right-to-left label is a Bidi domain
// name, and then every one of its labels must satisfy the rule.
const CompiledPattern& RightToLeftCharacter() {
  static const CompiledPattern pattern(R"([\p{bc=R}\p{bc=AL}\p{bc=AN}])");
  return pattern;
}

bool SatisfiesBidiRule(std::string_view label) {
  static const CompiledPattern right_to_left(
      R"(\A[\p{bc=R}\p{bc=AL}])"
      R"((?:[\p{bc=R}\p{bc=AL}\p{bc=AN}\p{bc=EN}\p{bc=ES}\p{bc=CS})"
      R"(\p{bc=ET}\p{bc=ON}\p{bc=BN}\p{bc=NSM}]*)"
      R"([\p{bc=R}\p{bc=AL}\p{bc=EN}\p{bc=AN}])?\p{bc=NSM}*\z)");
  static const CompiledPattern left_to_right(
      R"(\A\p{bc=L})"
      R"((?:[\p{bc=L}\p{bc=EN}\p{bc=ES}\p{bc=CS}\p{bc=ET}\p{bc=ON}\p{bc=BN})"
      R"(\p{bc=NSM}]*[\p{bc=L}\p{bc=EN}])?\p{bc=NSM}*\z)");
  static const CompiledPattern european_number(R"(\p{bc=EN})");
  static const CompiledPattern arabic_number(R"(\p{bc=AN})");
  if (left_to_right.Search(label)) return true;
  return right_to_left.Search(label) &&
         !(european_number.Search(label) && arabic_number.Search(label));
}

// Splits at "." and, for internationalized names, at the ideographic,
// fullwidth and halfwidth full stops. Nothing for text that is not UTF-8
// or, for plain names, not ASCII.
std::optional<std::vector<std::string>> SplitLabels(std::string_view text,
                                                    bool international) {
  std::vector<std::string> labels(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = NextCodePoint(text, pos);
    if (!c || (!international && *c >= 0x80)) return std::nullopt;
    if (*c == U'.' || (international && (*c == U'\u3002' || *c == U'\uFF0E' ||
                                         *c == U'\uFF61'))) {
      labels.emplace_back();
    } else {
      labels.back().append(text.substr(start, pos - start));
    }
  }
  return labels;
}

// A name of ASCII LDH labels none of which is an A-label: the common case,
// which needs no IDNA processing and no copies. Nothing when the name is
// not of that kind.
std::optional<bool> CheckPlainName(std::string_view text) {
  const auto is_ascii = [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  };
  if (!std::all_of(text.begin(), text.end(), is_ascii)) return std::nullopt;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, dot - start);
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
        (label[1] == 'n' || label[1] == 'N') && label[2] == '-' &&
        label[3] == '-') {
      return std::nullopt;
    }
    if (!IsLdhLabel(label)) return false;
    if (dot == text.size()) break;
    start = dot + 1;
  }
  return text.size() <= kMaxNameLength;
}

bool IsDomainName(std::string_view text, bool international) {
  if (const std::optional<bool> plain = CheckPlainName(text)) return *plain;
  const auto labels = SplitLabels(text, international);
  if (!labels) return false;
  std::vector<CheckedLabel> checked;
  std::size_t length = labels->size() - 1;
  bool bidi = false;
  for (const std::string& label : *labels) {
    if (label.empty()) return false;
    std::optional<CheckedLabel> one = CheckLabel(label);
    if (!one) return false;
    length += one->ace.size();
    bidi = bidi || (one->ace.starts_with("xn--") &&
                    RightToLeftCharacter().Search(one->unicode));
    checked.push_back(std::move(*one));
  }
  if (length > kMaxNameLength) return false;
  return !bidi ||
         std::all_of(checked.begin(), checked.end(), [](const CheckedLabel& l) {
           return SatisfiesBidiRule(l.unicode);
         });
}

bool IsAtext(char c) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-/=?^_`{|}~";
  return IsAsciiAlpha(c) || IsAsciiDigit(c) ||
         kSymbols.find(c) != std::string_view::npos;
}

// Local-part of RFC 5321 (RFC 6531 adds non-ASCII characters to atoms and
// quoted strings); `pos` ends on the "@" that follows it.
bool ReadLocalPart(std::string_view text, bool international,
                   std::size_t& pos) {
  const auto non_ascii = [&] {
    return international && NextCodePoint(text, pos).has_value();
  };
  if (pos < text.size() && text[pos] == '"') {
    ++pos;
    while (pos < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c == '\\') {
        if (pos + 1 >= text.size() || text[pos + 1] < 32 ||
            text[pos + 1] > 126) {
          return false;
        }
        pos += 2;
      } else if (c >= 0x80) {
        if (!non_ascii()) return false;
      } else if (c == 32 || c == 33 || (c >= 35 && c <= 91) ||
                 (c >= 93 && c <= 126)) {
        ++pos;
      } else {
        return false;
      }
    }
    return false;
  }
  bool empty_atom = true;
  while (pos < text.size() && text[pos] != '@') {
    const char c = text[pos];
    if (c == '.') {
      if (empty_atom) return false;
      empty_atom = true;
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (!non_ascii()) return false;
    } else if (IsAtext(c)) {
      ++pos;
    } else {
      return false;
    }
    empty_atom = false;
  }
  return !empty_atom;
}

bool IsMailbox(std::string_view text, bool international) {
  std::size_t pos = 0;
  if (!ReadLocalPart(text, international, pos) || pos > kMaxLocalPartLength ||
      pos >= text.size() || text[pos] != '@') {
    return false;
  }
  const std::string_view domain = text.substr(pos + 1);
  if (domain.starts_with('[')) {
    if (!domain.ends_with(']')) return false;
    const std::string_view literal = domain.substr(1, domain.size() - 2);
    constexpr std::string_view kIpv6Tag = "ipv6:";
    if (literal.size() > kIpv6Tag.size() &&
        std::equal(kIpv6Tag.begin(), kIpv6Tag.end(), literal.begin(),
                   [](char a, char b) {
                     return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
                   })) {
      return IsIpv6(literal.substr(kIpv6Tag.size()));
    }
    return IsIpv4(literal);
  }
  return IsDomainName(domain, international);
}

}  // namespace

bool IsHostname(std::string_view text) { return IsDomainName(text, false); }
bool IsIdnHostname(std::string_view text) { return IsDomainName(text, true); }
bool IsEmail(std::string_view text) { return IsMailbox(text, false); }
bool IsIdnEmail(std::string_view text) { return IsMailbox(text, true); }

}  // namespace quorvex::jsonschema::format_internal
