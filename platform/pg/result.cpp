/*
 * Wraps a libpq PGresult in Result, which owns it through a unique_ptr whose Deleter calls
 * PQclear. Row and column counts, the command tag and the affected-row count check for a null
 * handle themselves and fall back to 0 or "". Cell and column accessors pass the index through
 * CheckCell or CheckColumn first, so a bad index or a null handle throws std::out_of_range before
 * libpq is asked. Values are views into libpq's buffer.
 */
#include "platform/pg/result.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <stdexcept>
#include <string>

namespace quorvex::pg {
namespace {

// A null handle and every out-of-range index give the same error, so a default-constructed Result
// throws for any cell.
void CheckCell(const PGresult* result, int row, int column) {
  if (result == nullptr || row < 0 || row >= PQntuples(result) || column < 0 ||
      column >= PQnfields(result)) {
    throw std::out_of_range("Result has no row " + std::to_string(row) +
                            ", column " + std::to_string(column) + ".");
  }
}

void CheckColumn(const PGresult* result, int column) {
  if (result == nullptr || column < 0 || column >= PQnfields(result)) {
    throw std::out_of_range("Result has no column " + std::to_string(column) +
                            ".");
  }
}

}  // namespace

void Result::Deleter::operator()(pg_result* result) const { PQclear(result); }

Result::Result(pg_result* result) : result_(result) {}

int Result::RowCount() const { return result_ ? PQntuples(result_.get()) : 0; }

int Result::ColumnCount() const {
  return result_ ? PQnfields(result_.get()) : 0;
}

bool Result::HasRows() const {
  return result_ && PQresultStatus(result_.get()) == PGRES_TUPLES_OK;
}

std::string_view Result::ColumnName(int column) const {
  CheckColumn(result_.get(), column);
  return PQfname(result_.get(), column);
}

// The scan compares names exactly, with case, and returns the first match, so with duplicate names
// the lowest index wins. On a null handle ColumnCount is 0 and libpq is never called.
int Result::ColumnIndex(std::string_view name) const {
  for (int i = 0; i < ColumnCount(); ++i) {
    if (PQfname(result_.get(), i) == name) return i;
  }
  return -1;
}

Oid Result::ColumnType(int column) const {
  CheckColumn(result_.get(), column);
  return PQftype(result_.get(), column);
}

bool Result::IsNull(int row, int column) const {
  CheckCell(result_.get(), row, column);
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string_view Result::Value(int row, int column) const {
  CheckCell(result_.get(), row, column);
  return std::string_view(PQgetvalue(result_.get(), row, column),
                          PQgetlength(result_.get(), row, column));
}

std::string_view Result::CommandTag() const {
  return result_ ? PQcmdStatus(result_.get()) : "";
}

std::int64_t Result::AffectedRows() const {
  if (!result_) return 0;
  std::string_view text = PQcmdTuples(result_.get());
  std::int64_t rows = 0;
  // The parse status is not checked. An empty count text, as for a command that reports no count,
  // leaves rows at 0. For the tag "INSERT 0 3" the count text is "3", which gives 3.
  std::from_chars(text.data(), text.data() + text.size(), rows);
  return rows;
}

}  // namespace quorvex::pg
