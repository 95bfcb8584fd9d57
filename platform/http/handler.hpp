#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "platform/http/context.hpp"

namespace quorvex::http {

// What answers a request: fills `context.response`. It runs on the
// connection's strand; the context lives until the returned awaitable has
// completed. A failure that escapes it is answered 500 by the server.
using RequestHandler = std::function<boost::asio::awaitable<void>(Context&)>;

}  // namespace quorvex::http
