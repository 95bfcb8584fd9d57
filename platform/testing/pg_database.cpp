/*
 * Test helpers over pg::Session. Run turns any pg::Error into a std::runtime_error prefixed with
 * the SQL, and Rows, Column and Value flatten results to text on top of it. FreshDatabase creates
 * a randomly named database through a short-lived session on the server's connection string, and
 * drops it again in its destructor.
 */
#include "platform/testing/pg_database.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <utility>

#include "platform/pg/connection_string.hpp"
#include "platform/pg/error.hpp"

namespace quorvex::testing {

std::string TestServerConnectionString() {
  const char* text = std::getenv("VELMORA_TEST_PG");
  if (text == nullptr || *text == '\0') {
    throw std::runtime_error("VELMORA_TEST_PG is not set");
  }
  return text;
}

Session::Session(const std::string& connection_string)
    : session_(pg::ConnectionString::Parse(connection_string)) {}

pg::Result Session::Run(const std::string& sql) {
  try {
    return session_.Execute(sql);
  } catch (const pg::Error& e) {
    throw std::runtime_error(sql + ": " + e.what());
  }
}

std::vector<std::string> Session::Rows(const std::string& sql) {
  const pg::Result result = Run(sql);
  std::vector<std::string> rows;
  for (int r = 0; r < result.RowCount(); ++r) {
    std::string row;
    for (int c = 0; c < result.ColumnCount(); ++c) {
      if (c > 0) row += '|';
      // A NULL cell is written as "NULL", the same as the text 'NULL'. A row holding 7, NULL and
      // 'x' becomes "7|NULL|x".
      row += result.IsNull(r, c) ? "NULL" : result.Value(r, c);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Session::Column(const std::string& sql) {
  const pg::Result result = Run(sql);
  std::vector<std::string> cells;
  // The column check keeps a result with no columns away from IsNull, which would throw for column
  // 0.
  for (int r = 0; r < result.RowCount() && result.ColumnCount() > 0; ++r) {
    cells.emplace_back(result.IsNull(r, 0) ? "NULL" : result.Value(r, 0));
  }
  return cells;
}

std::string Session::Value(const std::string& sql) {
  const std::vector<std::string> rows = Rows(sql);
  // Only the row count is checked. A single row with two columns passes as "a|b".
  if (rows.size() != 1) {
    throw std::runtime_error(sql + ": expected one row, got " +
                             std::to_string(rows.size()));
  }
  return rows.front();
}

FreshDatabase::FreshDatabase(const std::string& prefix)
    : server_(TestServerConnectionString()) {
  std::random_device random;
  // Two random_device draws, written in decimal, make it unlikely that two tests pick the same
  // name.
  name_ = prefix + "_" + std::to_string(random()) + std::to_string(random());
  // Column serves only to run the statement, and its result is discarded. The temporary session
  // closes at the end of the full expression.
  Session(server_).Column("CREATE DATABASE " + name_);
}

FreshDatabase::~FreshDatabase() {
  try {
    // FORCE ends the sessions still open on the database so the drop does not fail on them. Any
    // failure is swallowed because the destructor must not throw.
    Session(server_).Column("DROP DATABASE IF EXISTS " + name_ +
                            " WITH (FORCE)");
  } catch (const std::exception&) {
    // A database left behind goes with the throwaway server.
  }
}

std::string FreshDatabase::connection_string() const {
  // The appended Database key follows the server's own keys.
  return server_ + ";Database=" + name_;
}

}  // namespace quorvex::testing
