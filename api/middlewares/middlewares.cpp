/*
 * Implements the four request middlewares and installs them in order. The timeout logger wraps
 * everything. The correlation step runs next: it writes the id into the request headers, the
 * response headers and the items. The scope step then reads the id back from the request headers,
 * so it must come after. The request logger runs last, logging with the scope the step before it
 * set.
 */
#include "api/middlewares/middlewares.hpp"

#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/cancellation.hpp"
#include "platform/uuid/uuid.hpp"

namespace quorvex::api::middlewares {

namespace {

// Content-Length must parse completely as an unsigned number above zero. "12" gives true, while
// "0", "12abc" or a missing header give false, so chunked requests log an empty body.
bool HasPositiveContentLength(const http::Headers& headers) {
  const std::string* text = headers.Find("Content-Length");
  if (text == nullptr) return false;
  unsigned long long length = 0;
  const auto [end, ec] =
      std::from_chars(text->data(), text->data() + text->size(), length);
  return ec == std::errc() && end == text->data() + text->size() && length > 0;
}

// Only the logged text loses a leading three-byte UTF-8 byte-order mark; the request body itself
// keeps it.
std::string BodyText(const std::string& body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (std::string_view(body).starts_with(kByteOrderMark)) {
    return body.substr(kByteOrderMark.size());
  }
  return body;
}

}  // namespace

boost::asio::awaitable<void> KestrelTimeoutLoggingMiddleware::InvokeAsync(
    http::Context& context, http::Next next) const {
  // Held in a local shared_ptr, so the signal read after the await is owned here.
  const std::shared_ptr<const http::AbortSignal> abort = context.abort;
  std::exception_ptr failure;
  // The failure is caught rather than left to propagate, so the abort can still be checked before
  // it goes on.
  try {
    co_await next(context);
  } catch (...) {
    failure = std::current_exception();
  }
  // A departed client leaves the request running to its end, so the signal
  // is read once the next step has completed; a server abort ends it with a
  // cancellation instead. Other failures pass without a line.
  if (abort->IsSet() && (!failure || http::IsCancellation(failure))) {
    logger_.WithScope(context.log_scope)
        .Warning(
            "[KestrelTimeout] ConnectionId={ConnectionId} Path={Path} "
            "HeadersTimeout/KeepAliveTimeout",
            context.connection_id, context.request.path);
  }
  // The original exception goes on unchanged after any warning.
  if (failure) std::rethrow_exception(failure);
}

boost::asio::awaitable<void> CorrelationIdMiddleware::InvokeAsync(
    http::Context& context, http::Next next) const {
  const std::string header(kCorrelationHeader);
  // Values returns every instance of the header. For example, "a1" and "b2" sent as two headers
  // become two entries and two response headers.
  std::vector<std::string> values = context.request.headers.Values(header);
  if (values.empty()) {
    values.push_back(Uuid::NewV7().ToString());
    // A fresh id is added to the request as well, so the scope step's Joined read finds it.
    context.request.headers.Add(header, values.front());
  }
  for (const std::string& value : values) {
    // Added before next runs, so 404 answers from the router and 500 answers after a failure carry
    // the id too.
    context.response.headers.Add(header, value);
  }
  context.items[header] = std::move(values);
  co_await next(context);
}

boost::asio::awaitable<void> LoggingMiddleware::InvokeAsync(
    http::Context& context, http::Next next) const {
  // The correlation step always leaves at least one value, so the empty fallback applies only when
  // this step runs without it.
  std::string id =
      context.request.headers.Joined(kCorrelationHeader).value_or("");
  // Put back when the rest ends, however it ends: completed, failed, or
  // abandoned with the coroutine.
  struct RestoreScope {
    http::Context& context;
    logging::LogScope outer;
    ~RestoreScope() { context.log_scope = std::move(outer); }
  } restore{context, context.log_scope};
  // The new scope is built from the saved outer one, which the destructor of `restore` puts back.
  context.log_scope =
      restore.outer.With(std::string(kCorrelationProperty), std::move(id));
  co_await next(context);
}

boost::asio::awaitable<void> RequestLoggingMiddleware::Invoke(
    http::Context& context, http::Next next) const {
  if (!logger_.IsEnabled(logging::Level::kDebug)) {
    co_await next(context);
    co_return;
  }
  const auto start = std::chrono::steady_clock::now();
  // Copied before next runs, so the Completed line shows the request as it began, even if later
  // steps change it.
  const std::string method = context.request.method;
  const std::string path = context.request.path;
  const std::string body = HasPositiveContentLength(context.request.headers)
                               ? BodyText(context.request.body)
                               : std::string();
  // Scoped once, after the scope step set CorrelationId, so both lines carry the id.
  const logging::Logger logger = logger_.WithScope(context.log_scope);
  logger.Debug("Request Begin: {method} {path} | Body: {body}", method, path,
               body);
  co_await next(context);
  const double elapsed = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  // Never reached when next throws, because the exception leaves this coroutine first.
  logger.Debug(
      "Request Completed: {method} {path} | Body: {body} | Duration: "
      "{duration} ms",
      method, path, body, elapsed);
}

// Each middleware is made once and captured by shared_ptr in its step, so it lives as long as the
// pipeline holds that step. The order of Use calls is the order the steps run.
void UseMiddlewares(http::Pipeline& pipeline, const logging::Logger& root) {
  constexpr std::string_view kCategory = "Quorvex.Api.Middlewares.";
  auto timeout =
      std::make_shared<const KestrelTimeoutLoggingMiddleware>(root.ForCategory(
          std::string(kCategory) + "KestrelTimeoutLoggingMiddleware"));
  auto correlation = std::make_shared<const CorrelationIdMiddleware>();
  auto logging = std::make_shared<const LoggingMiddleware>();
  auto request = std::make_shared<const RequestLoggingMiddleware>(
      root.ForCategory(std::string(kCategory) + "RequestLoggingMiddleware"));
  pipeline
      .Use([timeout](http::Context& c, http::Next next) {
        return timeout->InvokeAsync(c, next);
      })
      .Use([correlation](http::Context& c, http::Next next) {
        return correlation->InvokeAsync(c, next);
      })
      .Use([logging](http::Context& c, http::Next next) {
        return logging->InvokeAsync(c, next);
      })
      .Use([request](http::Context& c, http::Next next) {
        return request->Invoke(c, next);
      });
}

}  // namespace quorvex::api::middlewares
