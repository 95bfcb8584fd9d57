/*
 * Reads typed values from the current row of a PostgreSQL result set whose cells arrive as text.
 * Read advances a row index that starts at -1. Every getter goes through Cell, which checks that
 * the reader is on a row and that the cell is not NULL before handing out the text. Each typed
 * getter then parses that text and reports a failed parse through Unreadable, which never returns.
 */
#include "shared/infrastructure/db/data_reader.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>

#include "platform/json/reader.hpp"
#include "shared/infrastructure/db/timestamp_text.hpp"

namespace quorvex::shared::infrastructure::database {
namespace {

// Succeeds only when from_chars consumes the whole text without error, so "12x", an empty text, a
// leading '+' or a value out of T's range is rejected.
template <class T>
bool ParseInteger(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool DataReader::Read() {
  // Past the last row, or with no result set, the index is parked at RowCount or -1, so later
  // getters fail the on-row check. With 2 rows, Read returns true twice, then returns false and
  // leaves row_ at 2.
  if (result_ == nullptr || row_ + 1 >= result_->RowCount()) {
    row_ = result_ == nullptr ? -1 : result_->RowCount();
    return false;
  }
  ++row_;
  return true;
}

int DataReader::ColumnCount() const {
  return result_ == nullptr ? 0 : result_->ColumnCount();
}

std::string_view DataReader::ColumnName(int column) const {
  if (result_ == nullptr) throw std::out_of_range("No result set.");
  return result_->ColumnName(column);
}

int DataReader::ColumnIndex(std::string_view name) const {
  int index = result_ == nullptr ? -1 : result_->ColumnIndex(name);
  if (index < 0) {
    throw std::out_of_range("No column named " + std::string(name) + ".");
  }
  return index;
}

bool DataReader::IsNull(int column) const {
  // Every getter relies on this check, because Cell calls IsNull first.
  if (result_ == nullptr || row_ < 0 || row_ >= result_->RowCount()) {
    throw std::out_of_range("The reader is not on a row.");
  }
  return result_->IsNull(row_, column);
}

std::string_view DataReader::Cell(int column) const {
  if (IsNull(column)) {
    throw std::invalid_argument("Column " + std::to_string(column) +
                                " is NULL.");
  }
  return result_->Value(row_, column);
}

// The message names the column index and the expected type, never the cell text.
void DataReader::Unreadable(int column, std::string_view type) const {
  throw std::invalid_argument("Column " + std::to_string(column) +
                              " cannot be read as " + std::string(type) + ".");
}

std::string_view DataReader::GetText(int column) const { return Cell(column); }

std::string DataReader::GetString(int column) const {
  return std::string(Cell(column));
}

std::int32_t DataReader::GetInt32(int column) const {
  std::int32_t value = 0;
  if (!ParseInteger(Cell(column), value)) Unreadable(column, "integer");
  return value;
}

std::int64_t DataReader::GetInt64(int column) const {
  std::int64_t value = 0;
  if (!ParseInteger(Cell(column), value)) Unreadable(column, "bigint");
  return value;
}

double DataReader::GetDouble(int column) const {
  std::string_view text = Cell(column);
  // PostgreSQL's exact spellings of the special values are matched before the general parse.
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    Unreadable(column, "double precision");
  }
  return value;
}

bool DataReader::GetBool(int column) const {
  std::string_view text = Cell(column);
  // PostgreSQL's text form of a boolean is t or f; anything else, such as "true", is rejected.
  if (text == "t") return true;
  if (text == "f") return false;
  Unreadable(column, "boolean");
}

Uuid DataReader::GetUuid(int column) const {
  auto value = Uuid::ParseStrict(Cell(column));
  if (!value) Unreadable(column, "uuid");
  return *value;
}

TimestampTz DataReader::GetTimestamp(int column) const {
  std::string_view text = Cell(column);
  // A zone-qualified text is tried first. Otherwise the text is read as a plain timestamp and its
  // offset from the epoch is reused unchanged.
  if (auto value = ParseTimestampTz(text)) return *value;
  if (auto value = ParseTimestamp(text)) {
    return TimestampTz(value->time_since_epoch());
  }
  Unreadable(column, "timestamp");
}

json::Value DataReader::GetJson(int column) const {
  try {
    // Only a JSON parse error becomes the column failure; any other exception passes through
    // unchanged.
    return json::Parse(Cell(column));
  } catch (const json::ParseError&) {
    Unreadable(column, "json");
  }
}

}  // namespace quorvex::shared::infrastructure::database
