#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"
#include "platform/pg/result.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/infrastructure/db/parameter.hpp"

namespace quorvex::shared::infrastructure::database {

// Forward-only reader over the rows of one result set, handed to the row
// callbacks of a unit of work. Starts before the first row: call Read()
// first. Borrows the result set, which lives until the callback returns;
// keep nothing that the reader hands out by view beyond that.
//
// Typed getters convert the column's text; reading a NULL, or a text the
// type cannot read, throws std::invalid_argument naming the column (never
// its value). A reader over no result set (a fetch beyond the command's
// result sets) has no rows.
class DataReader {
 public:
  explicit DataReader(const pg::Result* result) : result_(result) {}

  bool Read();

  int ColumnCount() const;
  std::string_view ColumnName(int column) const;
  // Throws std::out_of_range when no column has that name.
  int ColumnIndex(std::string_view name) const;

  bool IsNull(int column) const;
  std::string_view GetText(int column) const;
  std::string GetString(int column) const;
  std::int32_t GetInt32(int column) const;
  std::int64_t GetInt64(int column) const;
  double GetDouble(int column) const;
  bool GetBool(int column) const;
  Uuid GetUuid(int column) const;
  // timestamptz as a point in time; a timestamp without time zone as if UTC.
  TimestampTz GetTimestamp(int column) const;
  // json and jsonb columns, read strictly.
  json::Value GetJson(int column) const;

 private:
  std::string_view Cell(int column) const;
  [[noreturn]] void Unreadable(int column, std::string_view type) const;

  const pg::Result* result_;
  int row_ = -1;
};

}  // namespace quorvex::shared::infrastructure::database
