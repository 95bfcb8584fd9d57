/*
 * Opens one blocking libpq connection from a parsed connection string and runs statements on it.
 * Checked turns each raw PGresult into a Result or an exception. The constructor closes the
 * connection itself before throwing, because the destructor never runs for an object that was not
 * fully built. The notice handler is held in a heap std::function whose address is given to
 * detail::ReceiveNotices once, so SetNoticeHandler replaces its contents in place.
 */
#include "platform/pg/session.hpp"

#include <libpq-fe.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/pg/error.hpp"
#include "platform/pg/libpq_text.hpp"

namespace quorvex::pg {

Session::Session(const ConnectionString& connection_string)
    : notice_handler_(std::make_unique<std::function<void(const Notice&)>>()) {
  connection_string.RequireServer();
  const LibpqKeywordArrays arrays(connection_string.LibpqParams());
  conn_ = PQconnectdbParams(arrays.keywords(), arrays.values(), 0);
  if (conn_ == nullptr) {
    throw ConnectionError("Out of memory opening a database connection.");
  }
  // A failed connect can still return a connection object. Its message is copied into the error
  // before PQfinish frees the connection.
  if (PQstatus(conn_) != CONNECTION_OK) {
    ConnectionError error(detail::Trimmed(PQerrorMessage(conn_)));
    PQfinish(conn_);
    throw error;
  }
  detail::ReceiveNotices(conn_, notice_handler_.get());
}

Session::~Session() { PQfinish(conn_); }

// A null result means libpq could not run the statement, so the connection's message becomes a
// ConnectionError. Otherwise the Result takes ownership before the status is checked, so the
// PGresult is freed even when a failing status is rethrown as the exception ErrorOf builds.
Result Session::Checked(pg_result* raw) {
  if (raw == nullptr) {
    throw ConnectionError(detail::Trimmed(PQerrorMessage(conn_)));
  }
  Result result(raw);
  const ExecStatusType status = PQresultStatus(raw);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
      status != PGRES_EMPTY_QUERY) {
    std::rethrow_exception(detail::ErrorOf(raw));
  }
  return result;
}

Result Session::Execute(const std::string& sql) {
  return Checked(PQexec(conn_, sql.c_str()));
}

Result Session::Execute(const Query& query) {
  if (query.types.size() != query.values.size()) {
    throw std::invalid_argument(
        "A query needs one type for every parameter value.");
  }
  std::vector<const char*> values;
  values.reserve(query.values.size());
  for (const auto& value : query.values) {
    // An empty optional becomes a null pointer, which libpq sends as SQL NULL. The pointers stay
    // valid because query.values outlives the call.
    values.push_back(value ? value->c_str() : nullptr);
  }
  // Empty arrays go as null pointers. The trailing 0 asks for text results, which Result expects.
  return Checked(PQexecParams(
      conn_, query.text.c_str(), static_cast<int>(values.size()),
      query.types.empty() ? nullptr : query.types.data(),
      values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
}

void Session::SetNoticeHandler(std::function<void(const Notice&)> handler) {
  *notice_handler_ = std::move(handler);
}

}  // namespace quorvex::pg
