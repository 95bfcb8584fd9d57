/*
 * Rewrites text byte by byte into valid UTF-8 that holds no NUL. ASCII bytes are copied, NUL bytes
 * are dropped, and each byte at 0x80 or above starts a sequence. ValidSequence either accepts that
 * sequence whole or reports how many bytes one U+FFFD replacement stands for.
 */
#include "infrastructure/logging/valid_text.hpp"

#include <cstdint>

namespace quorvex::infrastructure::logging {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence at `i`, or 0 with `consumed` set to the
// bytes that one replacement character stands for.
std::size_t ValidSequence(std::string_view text, std::size_t i,
                          std::size_t& consumed) {
  // The lead's high bits give the length and the smallest code point that length may encode;
  // continuation bytes are then folded in six bits at a time.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  std::uint32_t code_point = 0;
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
    minimum = 0x10000;
  } else {
    // A stray continuation byte or a lead of 0xF8 or above is one invalid byte on its own.
    consumed = 1;
    return 0;
  }
  std::size_t j = 1;
  for (; j < length && i + j < text.size(); ++j) {
    const auto next = static_cast<unsigned char>(text[i + j]);
    if (!IsContinuation(next)) break;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // The byte that broke the run is not counted, so it is read again as the start of the next
  // sequence. Example: E2 82 'x' stops at j = 2, gives consumed 2, and 'x' is then copied as
  // ASCII.
  consumed = j;
  if (j < length || code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string ValidPostgresText(std::string_view text) {
  std::string out;
  // The output can still outgrow this reserve, since one invalid byte becomes three replacement
  // bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) {
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      std::size_t consumed = 0;
      const std::size_t length = ValidSequence(text, i, consumed);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        out.append(kReplacement);
        i += consumed;
      }
    }
  }
  return out;
}

}  // namespace quorvex::infrastructure::logging
