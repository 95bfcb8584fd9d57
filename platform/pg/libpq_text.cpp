/*
 * Turns libpq result diagnostics into this library's values: error fields become ServerError or
 * ConnectionError exceptions, and server notices become Notice objects passed to a std::function.
 * Field reads one diagnostic field and turns a null into an empty string; ErrorOf and OnNotice
 * both build on it. ReceiveNotices registers OnNotice with the handler's address as its argument,
 * so the handler must stay alive for as long as libpq may call it.
 */
#include "platform/pg/libpq_text.hpp"

#include <string_view>
#include <utility>

#include "platform/pg/error.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::pg::detail {
namespace {

std::string Field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  return value == nullptr ? std::string() : std::string(value);
}

void OnNotice(void* arg, const PGresult* result) noexcept {
  const auto* handler =
      static_cast<const std::function<void(const Notice&)>*>(arg);
  if (handler == nullptr || !*handler) return;
  // OnNotice is noexcept and is called from libpq's C code, so any exception the handler throws is
  // caught here instead of reaching std::terminate.
  try {
    (*handler)(Notice{Field(result, PG_DIAG_SEVERITY_NONLOCALIZED),
                      Field(result, PG_DIAG_SQLSTATE),
                      Field(result, PG_DIAG_MESSAGE_PRIMARY)});
  } catch (...) {
    // A notice that cannot be handled is dropped.
  }
}

}  // namespace

std::string Trimmed(const char* text) {
  return std::string(text::TrimEndIf(text == nullptr ? "" : text, [](char c) {
    return c == '\n' || c == '\r' || c == ' ';
  }));
}

std::exception_ptr ErrorOf(const PGresult* result) {
  ServerError::Fields fields;
  fields.sql_state = Field(result, PG_DIAG_SQLSTATE);
  if (fields.sql_state.empty()) {
    return std::make_exception_ptr(
        ConnectionError(Trimmed(PQresultErrorMessage(result))));
  }
  fields.severity = Field(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  // When the nonlocalized severity is absent, the localized one is taken instead.
  if (fields.severity.empty())
    fields.severity = Field(result, PG_DIAG_SEVERITY);
  fields.message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
  fields.detail = Field(result, PG_DIAG_MESSAGE_DETAIL);
  fields.hint = Field(result, PG_DIAG_MESSAGE_HINT);
  fields.schema_name = Field(result, PG_DIAG_SCHEMA_NAME);
  fields.table_name = Field(result, PG_DIAG_TABLE_NAME);
  fields.column_name = Field(result, PG_DIAG_COLUMN_NAME);
  fields.constraint_name = Field(result, PG_DIAG_CONSTRAINT_NAME);
  return std::make_exception_ptr(ServerError(std::move(fields)));
}

void ReceiveNotices(PGconn* conn,
                    const std::function<void(const Notice&)>* handler) {
  // The const_cast is there only to fit libpq's void* argument; OnNotice casts it back to a const
  // pointer and never changes the handler.
  PQsetNoticeReceiver(conn, &OnNotice,
                      const_cast<std::function<void(const Notice&)>*>(handler));
}

}  // namespace quorvex::pg::detail
