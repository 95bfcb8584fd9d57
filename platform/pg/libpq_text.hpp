#pragma once

// Internal to platform/pg: what the asynchronous connection and the blocking
// session read out of libpq's results the same way. Includes libpq.

#include <libpq-fe.h>

#include <exception>
#include <functional>
#include <string>

#include "platform/pg/connection.hpp"

namespace quorvex::pg::detail {

// libpq's text without its trailing line ends and blanks ("" for null).
std::string Trimmed(const char* text);

// The failure a result reports: a ServerError when it carries a SQLSTATE,
// otherwise (a failure libpq made up itself) a ConnectionError.
std::exception_ptr ErrorOf(const PGresult* result);

// Installs `handler` (which may be empty) as the receiver of the session's
// notices. `handler` must outlive the session. A handler that throws loses
// that notice: nothing unwinds into libpq.
void ReceiveNotices(PGconn* conn,
                    const std::function<void(const Notice&)>* handler);

}  // namespace quorvex::pg::detail
