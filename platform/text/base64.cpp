/*
 * Decodes standard padded Base64. Each character adds six bits to an accumulator, and every four
 * characters give three bytes. Up to two trailing '=' are left out of the loop. The two or three
 * characters left over then give one or two final bytes.
 */
#include "platform/text/base64.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvex::text {
namespace {

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // An empty text skips both loops and returns an empty string. For "Y===" only two '=' count as
  // padding, so the third reaches Base64Digit and is refused.
  while (padding < 2 && padding < text.size() &&
         text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int digit = Base64Digit(text[i]);
    if (digit < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // Three leftover digits hold 18 bits: the top 16 make two bytes and the low 2 are dropped. Two
  // digits hold 12 bits: one byte, with 4 bits dropped. A single leftover digit cannot happen,
  // because the length is a multiple of four and padding is at most two.
  if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  } else if (count == 2) {
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  }
  return out;
}

}  // namespace quorvex::text
