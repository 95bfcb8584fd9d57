/*
 * Percent-decodes URI text. NeedsDecoding is checked first, so text with no '%' (and, with
 * plus_as_space, no '+') is copied back without the byte-by-byte pass.
 */
#include "platform/http/uri.hpp"

#include "platform/text/ascii.hpp"

namespace quorvex::http {

std::string PercentDecode(std::string_view text, bool plus_as_space) {
  if (!NeedsDecoding(text, plus_as_space)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two bytes after the '%'. A trailing "%4" is kept as written, and so is an
    // escape with a non-hex digit.
    if (c == '%' && i + 2 < text.size()) {
      const int high = text::HexDigitValue(text[i + 1]);
      const int low = text::HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

bool NeedsDecoding(std::string_view text, bool plus_as_space) {
  for (const char c : text) {
    if (c == '%' || (plus_as_space && c == '+')) return true;
  }
  return false;
}

}  // namespace quorvex::http
