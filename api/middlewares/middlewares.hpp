#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "platform/http/context.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::api::middlewares {

// The request and response header, and the items key, of the correlation id.
inline constexpr std::string_view kCorrelationHeader = "X-Correlation-ID";
// The logging scope property that carries it.
inline constexpr std::string_view kCorrelationProperty = "CorrelationId";

// The four steps at the head of the pipeline, in the order UseMiddlewares
// installs them. Each object is made once, holds only its logger, and serves
// every request concurrently; per-request state lives in the context.

// Logs one Warning for a request whose connection was aborted while it ran
// (client gone, or the server gave up): once the rest of the pipeline has
// completed, or ended with a cancellation. A failure goes on unchanged.
class KestrelTimeoutLoggingMiddleware {
 public:
  explicit KestrelTimeoutLoggingMiddleware(logging::Logger logger)
      : logger_(std::move(logger)) {}
  boost::asio::awaitable<void> InvokeAsync(http::Context& context,
                                           http::Next next) const;

 private:
  const logging::Logger logger_;
};

// Takes the request's correlation id (every value of the header as sent,
// empty ones included) or makes a version 7 UUID and adds it to the request;
// echoes the value(s) on the response before the rest runs, so every answer
// from here on carries them, failures included; stores them (a
// std::vector<std::string>) in the items under kCorrelationHeader.
class CorrelationIdMiddleware {
 public:
  boost::asio::awaitable<void> InvokeAsync(http::Context& context,
                                           http::Next next) const;
};

// Puts `CorrelationId` (the header's values joined with ",") into the
// request's logging scope for the rest of the pipeline, and puts the scope
// it found back when the rest ends, also when it fails.
class LoggingMiddleware {
 public:
  boost::asio::awaitable<void> InvokeAsync(http::Context& context,
                                           http::Next next) const;
};

// At Debug level logs "Request Begin" and "Request Completed" with the
// method, escaped path, body text (only with a Content-Length above 0; a
// UTF-8 byte-order mark skipped) and the duration in milliseconds. A failure
// leaves the second line out. Below Debug it costs one level test.
class RequestLoggingMiddleware {
 public:
  explicit RequestLoggingMiddleware(logging::Logger logger)
      : logger_(std::move(logger)) {}
  boost::asio::awaitable<void> Invoke(http::Context& context,
                                      http::Next next) const;

 private:
  const logging::Logger logger_;
};

// Installs the four on `pipeline` in order; their loggers are `root` under
// their own categories ("Quorvex.Api.Middlewares.<class name>").
void UseMiddlewares(http::Pipeline& pipeline, const logging::Logger& root);

}  // namespace quorvex::api::middlewares
