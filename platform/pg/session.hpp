#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pg/connection.hpp"
#include "platform/pg/connection_string.hpp"
#include "platform/pg/result.hpp"

struct pg_conn;

namespace quorvex::pg {

// One blocking PostgreSQL session, for work that runs before the server
// starts (the migration runner) and for test helpers: every call waits for
// the server on the calling thread, so it never runs on an event-loop
// thread. The session is used as the server sets it up (no TimeZone or
// DateStyle of its own).
//
// Failures are those of the asynchronous connection: ConnectionError with
// libpq's text when the session cannot be opened or breaks, ServerError
// ("SQLSTATE: message") when the server refuses a statement; either leaves
// nothing pending. Not thread-safe; closed when destroyed.
class Session {
 public:
  explicit Session(const ConnectionString& connection_string);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Simple protocol: `sql` may hold several statements; gives the result of
  // the last one.
  Result Execute(const std::string& sql);
  // Extended protocol: one statement with typed parameters, so a text
  // holding two statements is refused by the server. Throws
  // std::invalid_argument, before sending, unless every value has a type.
  Result Execute(const Query& query);

  // Called for every notice, on the thread running the statement. A handler
  // that throws loses that notice.
  void SetNoticeHandler(std::function<void(const Notice&)> handler);

 private:
  Result Checked(pg_result* result);

  pg_conn* conn_ = nullptr;
  // Held on the heap: libpq keeps its address for the session's lifetime.
  std::unique_ptr<std::function<void(const Notice&)>> notice_handler_;
};

}  // namespace quorvex::pg
