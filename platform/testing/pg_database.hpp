#pragma once

#include <string>
#include <vector>

#include "platform/pg/result.hpp"
#include "platform/pg/session.hpp"

// Test helpers for the PostgreSQL server that scripts/test starts and names
// in VELMORA_TEST_PG. Every failure throws std::runtime_error, so a test
// that cannot reach its server fails instead of being skipped.
namespace quorvex::testing {

// The test server's connection string (VELMORA_TEST_PG). Throws when the
// variable is missing: CI always sets it.
std::string TestServerConnectionString();

// A blocking session for setting up and inspecting databases.
class Session {
 public:
  explicit Session(const std::string& connection_string);

  // Every row of the statement's result, each cell as text ("NULL" for
  // NULL), the cells of a row joined by "|".
  std::vector<std::string> Rows(const std::string& sql);
  // The first column of every row.
  std::vector<std::string> Column(const std::string& sql);
  // The single cell of a one-row, one-column result.
  std::string Value(const std::string& sql);

 private:
  pg::Result Run(const std::string& sql);
  pg::Session session_;
};

// A database of its own for one test, created empty on the test server and
// dropped (with its sessions) when this goes away.
class FreshDatabase {
 public:
  explicit FreshDatabase(const std::string& prefix = "velmora_test");
  ~FreshDatabase();
  FreshDatabase(const FreshDatabase&) = delete;
  FreshDatabase& operator=(const FreshDatabase&) = delete;

  const std::string& name() const { return name_; }
  // The server's connection string naming this database (a later key
  // wins, so the appended one counts).
  std::string connection_string() const;

 private:
  std::string server_;
  std::string name_;
};

}  // namespace quorvex::testing
