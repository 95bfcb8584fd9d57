/*
 * Serialises rows into PostgreSQL's binary COPY format, all in one growing string. The constructor
 * writes the signature, a zero flags word and a zero header-extension length. Each row is a 16-bit
 * field count followed by length-prefixed fields. Finish appends the -1 trailer and hands the
 * buffer out. The Append helpers write every integer big-endian.
 */
#include "platform/pg/binary_copy.hpp"

#include <limits>
#include <stdexcept>

namespace quorvex::pg {
namespace {

// "PGCOPY\n\377\r\n\0", no flags, no header extension.
constexpr std::string_view kSignature("PGCOPY\n\377\r\n\0", 11);
// Seconds from the Unix epoch to the PostgreSQL epoch (2000-01-01).
constexpr std::int64_t kPostgresEpochSeconds = 946'684'800;

}  // namespace

BinaryCopyWriter::BinaryCopyWriter() {
  data_.append(kSignature);
  AppendInt32(0);
  AppendInt32(0);
}

void BinaryCopyWriter::StartRow(std::int16_t field_count) {
  AppendInt16(field_count);
}

void BinaryCopyWriter::AddNull() { AppendInt32(-1); }

void BinaryCopyWriter::AddText(std::string_view text) {
  if (text.size() >
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("A COPY field may hold at most 2 GiB.");
  }
  AppendInt32(static_cast<std::int32_t>(text.size()));
  data_.append(text);
}

void BinaryCopyWriter::AddJsonb(std::string_view json) {
  // The length sent is size + 1 for the version byte, so the limit is one lower than in AddText;
  // this keeps the prefix within int32.
  if (json.size() >=
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("A COPY field may hold at most 2 GiB.");
  }
  AppendInt32(static_cast<std::int32_t>(json.size() + 1));
  data_.push_back('\1');
  data_.append(json);
}

void BinaryCopyWriter::AddTimestampTz(
    std::chrono::system_clock::time_point time) {
  const std::int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(
          time.time_since_epoch())
          .count();
  AppendInt32(8);
  // For 2000-01-01T00:00:01Z the Unix microseconds are 946,684,801,000,000, and subtracting the
  // epoch offset gives 1,000,000.
  AppendInt64(micros - kPostgresEpochSeconds * 1'000'000);
}

std::string BinaryCopyWriter::Finish() {
  AppendInt16(-1);
  std::string out = std::move(data_);
  data_.clear();
  return out;
}

void BinaryCopyWriter::AppendInt16(std::int16_t value) {
  // Going through unsigned keeps the shifts defined for negative values: -1 becomes 0xFFFF and is
  // written as FF FF.
  const auto v = static_cast<std::uint16_t>(value);
  data_.push_back(static_cast<char>(v >> 8));
  data_.push_back(static_cast<char>(v & 0xFF));
}

void BinaryCopyWriter::AppendInt32(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) {
    data_.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

void BinaryCopyWriter::AppendInt64(std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) {
    data_.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

}  // namespace quorvex::pg
