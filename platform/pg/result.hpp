#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

struct pg_result;

namespace quorvex::pg {

using Oid = unsigned int;

// One result set, fully received: the rows of a query or the completion of
// a command. Owns its data; move-only. Values are in text format; a view
// returned by Value() lives as long as the Result.
class Result {
 public:
  Result() = default;  // no rows, no columns, empty command tag
  explicit Result(pg_result* result);

  int RowCount() const;
  int ColumnCount() const;
  // True when the result carries a row description (a query, or a command
  // with RETURNING), even with no rows.
  bool HasRows() const;
  std::string_view ColumnName(int column) const;
  // -1 when there is no such column.
  int ColumnIndex(std::string_view name) const;
  Oid ColumnType(int column) const;
  bool IsNull(int row, int column) const;
  // The empty view for NULL.
  std::string_view Value(int row, int column) const;
  // "INSERT 0 3", "SELECT 2", ...
  std::string_view CommandTag() const;
  // Rows affected or returned; 0 when the command reports none.
  std::int64_t AffectedRows() const;

 private:
  struct Deleter {
    void operator()(pg_result* result) const;
  };
  std::unique_ptr<pg_result, Deleter> result_;
};

}  // namespace quorvex::pg
