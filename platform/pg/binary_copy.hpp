#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex::pg {

// Builds the data of "COPY ... FROM STDIN (FORMAT binary)": the signature and
// header, then one tuple per row, then the trailer. Every field of a row must
// be added in the order of the COPY's column list, and each row must get
// exactly the field count given to StartRow. Values are taken as they are:
// text must already be valid in the server's encoding and hold no NUL.
class BinaryCopyWriter {
 public:
  BinaryCopyWriter();

  void StartRow(std::int16_t field_count);
  void AddNull();
  // text, varchar and json columns.
  void AddText(std::string_view text);
  // jsonb: its binary form is a version byte followed by the JSON text.
  void AddJsonb(std::string_view json);
  // timestamptz: microseconds since 2000-01-01 00:00:00 UTC.
  void AddTimestampTz(std::chrono::system_clock::time_point time);

  // The data with its trailer; the writer is empty afterwards.
  std::string Finish();

 private:
  void AppendInt16(std::int16_t value);
  void AppendInt32(std::int32_t value);
  void AppendInt64(std::int64_t value);

  std::string data_;
};

}  // namespace quorvex::pg
