/*
 * Parses, generates, formats and hashes 16-byte UUIDs. After trimming, each accepted text shape
 * goes to ParseDigits, which looks characters up in a table built at compile time. The shapes are
 * 32 bare digits, the hyphenated 36-character form, and that form in braces or parentheses.
 * Version 7 ids combine the millisecond Unix clock with ten random bytes from a per-thread buffer
 * filled by getrandom, and MakeV7 then sets the version and variant bits. WriteTo and ToHex32
 * print lowercase hex.
 */
#include "platform/uuid/uuid.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/text/ascii.hpp"

namespace quorvex {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The value of each byte as a hex digit, -1 for a byte that is none.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[c] = static_cast<std::int8_t>(
        text::HexDigitValue(static_cast<char>(static_cast<unsigned char>(c))));
  }
  return values;
}();

// Reads 32 hex digits from `text`, skipping hyphens at the positions of the
// 36-character form when `hyphens` is set.
std::optional<Uuid> ParseDigits(std::string_view text, bool hyphens) {
  if (text.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  if (hyphens && (text[8] != '-' || text[13] != '-' || text[18] != '-' ||
                  text[23] != '-')) {
    return std::nullopt;
  }
  Uuid::Bytes bytes{};
  std::size_t pos = 0;
  int invalid = 0;
  for (int i = 0; i < 16; ++i) {
    // Skips the hyphen before bytes 4, 6, 8 and 10. After four bytes pos is 8, the first hyphen,
    // so byte 4 is read from positions 9 and 10.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) ++pos;
    const int hi = kHexValues[static_cast<unsigned char>(text[pos])];
    const int lo = kHexValues[static_cast<unsigned char>(text[pos + 1])];
    // Bad digits are gathered by OR-ing instead of returning early. The 0xf masks keep a -1 from
    // spreading into the byte.
    invalid |= hi | lo;
    bytes[i] = static_cast<std::uint8_t>((hi & 0xf) << 4 | (lo & 0xf));
    pos += 2;
  }
  // A byte that is no digit reads -1, the only negative value.
  if (invalid < 0) return std::nullopt;
  return Uuid(bytes);
}

void Draw(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal. The loop retries
    // on EINTR and otherwise continues from where the last call stopped.
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

// getrandom is a system call, so each thread draws its bytes in blocks; ids
// are no secrets, and a block is never handed out twice.
void FillRandom(std::uint8_t* out, std::size_t size) {
  struct Block {
    std::array<std::uint8_t, 512> bytes;
    std::size_t used = bytes.size();
  };
  // used starts equal to the block size, so the first request on each thread draws a fresh block.
  thread_local Block block;
  while (size > 0) {
    if (block.used == block.bytes.size()) {
      Draw(block.bytes.data(), block.bytes.size());
      block.used = 0;
    }
    // With 508 bytes used and 10 asked, n is 4 here, and the other 6 come from a new block on the
    // next pass.
    const std::size_t n = std::min(size, block.bytes.size() - block.used);
    std::memcpy(out, block.bytes.data() + block.used, n);
    block.used += n;
    out += n;
    size -= n;
  }
}

}  // namespace

UuidFormatError::UuidFormatError()
    : std::invalid_argument(
          "The text is not a UUID: expected 32 hex digits, optionally in "
          "8-4-4-4-12 groups separated by hyphens.") {}

std::optional<Uuid> Uuid::ParseStrict(std::string_view text) {
  return ParseDigits(text, true);
}

std::optional<Uuid> Uuid::ParseLenient(std::string_view text) {
  text = text::TrimAsciiSpace(text);
  // After trimming, the length alone picks the form; a 36-character text must still have its
  // hyphens in place.
  if (text.size() == 32) return ParseDigits(text, false);
  if (text.size() == 36) return ParseDigits(text, true);
  // The opening and closing characters must match, so "{...)" is refused.
  if (text.size() == 38 && ((text.front() == '{' && text.back() == '}') ||
                            (text.front() == '(' && text.back() == ')'))) {
    return ParseDigits(text.substr(1, 36), true);
  }
  return std::nullopt;
}

Uuid Uuid::ParseLenientOrThrow(std::string_view text) {
  if (auto id = ParseLenient(text)) return *id;
  throw UuidFormatError();
}

Uuid Uuid::ParseStrictOrThrow(std::string_view text) {
  if (auto id = ParseStrict(text)) return *id;
  throw UuidFormatError();
}

Uuid Uuid::MakeV7(std::uint64_t unix_ms,
                  const std::array<std::uint8_t, 10>& random) {
  Bytes b{};
  for (int i = 0; i < 6; ++i) {
    // Bytes 0-5 take the low 48 bits of the millisecond count, most significant first. Any higher
    // bits are dropped.
    b[i] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
  }
  std::memcpy(b.data() + 6, random.data(), random.size());
  // Version 7 goes into the high nibble of byte 6, and the variant bits 10 into the top two bits
  // of byte 8. This overwrites four bits and two bits of the random bytes.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0f));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3f));
  return Uuid(b);
}

Uuid Uuid::NewV7() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now);
  std::array<std::uint8_t, 10> random;
  FillRandom(random.data(), random.size());
  return MakeV7(static_cast<std::uint64_t>(ms.count()), random);
}

// All ids share one clock reading and one FillRandom call of ten bytes per id. Within a batch the
// ids differ only in their random bits, so their order is not set by their creation order.
void Uuid::NewV7(std::span<Uuid> ids) {
  if (ids.empty()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now);
  std::array<std::uint8_t, 10> random;
  std::vector<std::uint8_t> bytes(ids.size() * random.size());
  FillRandom(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::memcpy(random.data(), bytes.data() + i * random.size(), random.size());
    ids[i] = MakeV7(static_cast<std::uint64_t>(ms.count()), random);
  }
}

void Uuid::WriteTo(char* out) const {
  for (int i = 0; i < 16; ++i) {
    // Writes exactly 36 characters and no terminator; ToString sizes its buffer to match.
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHexDigits[bytes_[i] >> 4];
    *out++ = kHexDigits[bytes_[i] & 0x0f];
  }
}

std::string Uuid::ToString() const {
  std::string text(36, '\0');
  WriteTo(text.data());
  return text;
}

std::string Uuid::ToHex32() const {
  std::string text(32, '\0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHexDigits[bytes_[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes_[i] & 0x0f];
  }
  return text;
}

}  // namespace quorvex

std::size_t std::hash<quorvex::Uuid>::operator()(
    const quorvex::Uuid& id) const noexcept {
  // Version 7 ids start with the clock, so mix both halves.
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  std::memcpy(&hi, id.bytes().data(), 8);
  std::memcpy(&lo, id.bytes().data() + 8, 8);
  // The halves are read in host byte order and combined by a multiply and XOR. The xor-shift and
  // multiply steps that follow carry the high bits' variation into the low bits.
  std::uint64_t h = hi * 0x9e3779b97f4a7c15ull ^ lo;
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}
