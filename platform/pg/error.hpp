#pragma once

#include <stdexcept>
#include <string>

namespace quorvex::pg {

// Base of every failure of the PostgreSQL client. No message ever holds a
// connection string or a parameter value.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server answered with an error response. what() is "SQLSTATE: message"
// (for example "42P01: relation \"x\" does not exist"); the other fields of
// the response are kept as they came.
class ServerError : public Error {
 public:
  struct Fields {
    std::string severity;  // ERROR, FATAL, PANIC (not localised)
    std::string sql_state;
    std::string message;
    std::string detail;
    std::string hint;
    std::string schema_name;
    std::string table_name;
    std::string column_name;
    std::string constraint_name;
  };

  explicit ServerError(Fields fields);

  const Fields& fields() const { return fields_; }
  const std::string& sql_state() const { return fields_.sql_state; }

 private:
  Fields fields_;
};

// The connection could not be made, broke, or the server's answer could not
// be understood. A connection that raised it is not reused.
class ConnectionError : public Error {
 public:
  using Error::Error;
};

// No pooled connection became free within the pool's timeout.
class PoolTimeoutError : public Error {
 public:
  using Error::Error;
};

}  // namespace quorvex::pg
