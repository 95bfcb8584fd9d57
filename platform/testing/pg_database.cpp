#include "platform/testing/pg_database.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/pg/connection_string.hpp"

namespace quorvex::testing {

std::string TestServerConnectionString() {
  const char* text = std::getenv("VELMORA_TEST_PG");
  if (text == nullptr || *text == '\0') {
    throw std::runtime_error("VELMORA_TEST_PG is not set");
  }
  return text;
}

Session::Session(const std::string& connection_string) {
  const pg::LibpqKeywordArrays params(
      pg::ConnectionString::Parse(connection_string).LibpqParams());
  conn_ = PQconnectdbParams(params.keywords(), params.values(), 0);
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn_);
    PQfinish(conn_);
    throw std::runtime_error(message);
  }
}

Session::~Session() { PQfinish(conn_); }

PGresult* Session::Run(const std::string& sql) {
  PGresult* result = PQexec(conn_, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    throw std::runtime_error(sql + ": " + message);
  }
  return result;
}

std::vector<std::string> Session::Rows(const std::string& sql) {
  PGresult* result = Run(sql);
  std::vector<std::string> rows;
  for (int r = 0; r < PQntuples(result); ++r) {
    std::string row;
    for (int c = 0; c < PQnfields(result); ++c) {
      if (c > 0) row += '|';
      row += PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c);
    }
    rows.push_back(std::move(row));
  }
  PQclear(result);
  return rows;
}

std::vector<std::string> Session::Column(const std::string& sql) {
  PGresult* result = Run(sql);
  std::vector<std::string> cells;
  for (int r = 0; r < PQntuples(result) && PQnfields(result) > 0; ++r) {
    cells.emplace_back(PQgetisnull(result, r, 0) ? "NULL"
                                                 : PQgetvalue(result, r, 0));
  }
  PQclear(result);
  return cells;
}

std::string Session::Value(const std::string& sql) {
  const std::vector<std::string> rows = Rows(sql);
  if (rows.size() != 1) {
    throw std::runtime_error(sql + ": expected one row, got " +
                             std::to_string(rows.size()));
  }
  return rows.front();
}

FreshDatabase::FreshDatabase(const std::string& prefix)
    : server_(TestServerConnectionString()) {
  std::random_device random;
  name_ = prefix + "_" + std::to_string(random()) + std::to_string(random());
  Session(server_).Column("CREATE DATABASE " + name_);
}

FreshDatabase::~FreshDatabase() {
  try {
    Session(server_).Column("DROP DATABASE IF EXISTS " + name_ +
                            " WITH (FORCE)");
  } catch (const std::exception&) {
    // A database left behind goes with the throwaway server.
  }
}

std::string FreshDatabase::connection_string() const {
  return server_ + ";Database=" + name_;
}

}  // namespace quorvex::testing
