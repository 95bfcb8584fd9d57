/*
 * These tests run the four middlewares in front of a router on a real loopback test server. Each
 * test calls Start once with a minimum log level, which builds the routes, pipeline and server,
 * then sends raw HTTP requests and reads the events an in-memory sink collected. The sink is
 * cleared between cases, so event counts are per request. The tests cover several things: the
 * correlation id on answers and log lines, the Debug begin and completed lines, the single timeout
 * warning for a departed client, and that the logging scope set inside is gone once the rest of
 * the pipeline ends.
 */
#include "api/middlewares/middlewares.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/server.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/uuid/uuid.hpp"

namespace quorvex::api::middlewares {
namespace {

namespace asio = boost::asio;
using http::testing::Eventually;
using http::testing::Exchange;
using http::testing::RawRequest;
using http::testing::TestConnection;
using namespace std::chrono_literals;

class MiddlewaresTest : public ::testing::Test {
 protected:
  // `outer`, when given, runs ahead of the four middlewares.
  void Start(logging::Level level, http::Middleware outer = nullptr) {
    // One logger built from these options serves the routes, the middlewares and the server, so
    // the sink sees all their events.
    logging::LoggerOptions options;
    options.minimum_level = level;
    options.caller_info = false;
    options.sinks.push_back(sink_);
    logger_ = logging::Logger::Create(options);

    // Logs "inside" under the request's scope so a test can read CorrelationId from that event.
    // Then it echoes the body behind "bound: ".
    router_.MapPost("ok", [this](http::Context& c) -> asio::awaitable<void> {
      logger_.WithScope(c.log_scope).Information("inside");
      c.response.body = "bound: " + c.request.body;
      co_return;
    });
    // Throws before co_return, so the server answers 500 and writes its own failure report.
    router_.MapGet("fail", [](http::Context&) -> asio::awaitable<void> {
      throw std::runtime_error("boom");
      co_return;
    });
    // waiting_ is set when the handler starts. The 300 ms wait leaves time for the client to leave
    // mid-request, and finished_ shows the handler still ran to its end.
    router_.MapGet("wait", [this](http::Context&) -> asio::awaitable<void> {
      waiting_ = true;
      asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
      co_await timer.async_wait(asio::use_awaitable);
      finished_ = true;
    });
    // Use appends, so `outer` runs ahead of the four middlewares.
    if (outer) pipeline_.Use(std::move(outer));
    UseMiddlewares(pipeline_, logger_);
    // The router is the last step, behind the four middlewares.
    pipeline_.Run(http::RoutingHandler(router_));
    server_ = std::make_unique<http::testing::TestServer>(
        pipeline_.AsHandler(), http::ServerOptions{}, logger_);
    port_ = server_->port();
  }

  // Collects the sink's events whose message begins with `prefix`.
  std::vector<logging::LogEvent> EventsStartingWith(std::string_view prefix) {
    std::vector<logging::LogEvent> found;
    for (auto& e : sink_->events()) {
      if (e.message.starts_with(prefix)) found.push_back(e);
    }
    return found;
  }

  std::shared_ptr<logging::MemorySink> sink_ =
      std::make_shared<logging::MemorySink>();
  logging::Logger logger_;
  http::Router router_;
  http::Pipeline pipeline_;
  // Set on a server thread and read on the test thread, hence atomic.
  std::atomic<bool> waiting_{false};
  std::atomic<bool> finished_{false};
  // Last: it stops before what its handlers use goes away.
  std::unique_ptr<http::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(MiddlewaresTest, CorrelationIdReachesTheAnswerAndEveryLogLine) {
  Start(logging::Level::kInformation);
  struct Case {
    const char* name;
    const char* headers;
    // An empty `answered` also means `logged` is ignored; the generated id is compared instead.
    std::vector<std::string> answered;  // empty: a fresh version 7 UUID
    const char* logged;
  };
  // "two" sends the header twice with different letter case. Both values are kept and answered,
  // and logged joined as "a1,b2". "empty" sends one empty value, which is answered and logged as
  // "".
  const Case cases[] = {
      {"none", "", {}, nullptr},
      {"abc", "X-Correlation-ID: abc\r\n", {"abc"}, "abc"},
      {"two",
       "X-Correlation-ID: a1\r\nx-correlation-id: b2\r\n",
       {"a1", "b2"},
       "a1,b2"},
      {"empty", "X-Correlation-ID:\r\n", {""}, ""},
  };
  for (const Case& c : cases) {
    sink_->Clear();
    const auto response =
        Exchange(port_, RawRequest("POST", "/ok", c.headers, "{}"));
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, 200) << c.name;
    const auto answered = response->headers.Values(kCorrelationHeader);
    std::string logged;
    if (c.answered.empty()) {
      ASSERT_EQ(answered.size(), 1u) << c.name;
      // Strict parsing, version 7, and an unchanged lower-case round trip show the id was
      // generated by the correlation step.
      const auto id = Uuid::ParseStrict(answered[0]);
      ASSERT_TRUE(id) << answered[0];
      EXPECT_EQ(id->version(), 7);
      EXPECT_EQ(id->ToString(), answered[0]);  // lower case
      logged = answered[0];
    } else {
      EXPECT_EQ(answered, c.answered) << c.name;
      logged = c.logged;
    }
    // The sink was cleared at the top of the loop, so the request's single "inside" line is the
    // only one.
    const auto inside = EventsStartingWith("inside");
    ASSERT_EQ(inside.size(), 1u) << c.name;
    const logging::Value* id = inside[0].Find(kCorrelationProperty);
    ASSERT_NE(id, nullptr) << c.name;
    EXPECT_EQ(id->as_string(), logged) << c.name;
  }
  // Failures keep the header on the 500 answer.
  const auto failed =
      Exchange(port_, RawRequest("GET", "/fail", "X-Correlation-ID: f\r\n"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->headers.Values(kCorrelationHeader),
            std::vector<std::string>{"f"});
  // So do the router's own answers.
  const auto missing =
      Exchange(port_, RawRequest("GET", "/none", "X-Correlation-ID: g\r\n"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->headers.Joined(kCorrelationHeader).value_or(""), "g");
  // Start set Information, so the request logger wrote no Begin or Completed lines.
  EXPECT_TRUE(EventsStartingWith("Request").empty());  // Debug is off
}

TEST_F(MiddlewaresTest, DebugLogsBeginAndCompletedWithTheBody) {
  Start(logging::Level::kDebug);
  // The query string does not appear in the logged path. The byte-order mark is dropped from the
  // logged body but reaches the handler, as the echoed answer shows.
  const auto response =
      Exchange(port_, RawRequest("POST", "/ok?q=1", "X-Correlation-ID: c1\r\n",
                                 "\xEF\xBB\xBF{\"a\":1}"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "bound: \xEF\xBB\xBF{\"a\":1}");
  const auto begin = EventsStartingWith("Request Begin");
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0].message, "Request Begin: POST /ok | Body: {\"a\":1}");
  EXPECT_EQ(begin[0].Find(kCorrelationProperty)->as_string(), "c1");
  const auto completed = EventsStartingWith("Request Completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_TRUE(completed[0].message.starts_with(
      "Request Completed: POST /ok | Body: {\"a\":1} | Duration: "))
      << completed[0].message;
  EXPECT_TRUE(completed[0].message.ends_with(" ms"));
  // The duration is also a structured property, and it is never negative.
  EXPECT_GE(completed[0].Find("duration")->as_double(), 0.0);

  // Chunked: no Content-Length, so the body is logged empty but still bound.
  sink_->Clear();
  // A chunked body has no Content-Length, so the Begin line shows an empty body while the handler
  // still receives "{}".
  const auto chunked = Exchange(
      port_, RawRequest("POST", "/ok", "Transfer-Encoding: chunked\r\n") +
                 "2\r\n{}\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "bound: {}");
  ASSERT_EQ(EventsStartingWith("Request Begin").size(), 1u);
  EXPECT_EQ(EventsStartingWith("Request Begin")[0].message,
            "Request Begin: POST /ok | Body: ");

  // A failing request writes the first line only.
  sink_->Clear();
  // The handler throws, so only the Begin line is written.
  ASSERT_TRUE(Exchange(port_, RawRequest("GET", "/fail")));
  EXPECT_EQ(EventsStartingWith("Request Begin").size(), 1u);
  EXPECT_TRUE(EventsStartingWith("Request Completed").empty());
}

TEST_F(MiddlewaresTest, AbortedRequestsLogOneTimeoutWarning) {
  Start(logging::Level::kInformation);
  // A request that completes normally writes no timeout warning.
  ASSERT_TRUE(Exchange(port_, RawRequest("POST", "/ok", "", "{}")));
  EXPECT_TRUE(EventsStartingWith("[KestrelTimeout]").empty());
  {
    // The connection closes when this block ends, after the handler has started, so the client
    // leaves mid-request.
    TestConnection connection(port_);
    connection.Send(RawRequest("GET", "/wait"));
    ASSERT_TRUE(Eventually([&] { return waiting_.load(); }));
  }
  ASSERT_TRUE(Eventually(
      [&] { return !EventsStartingWith("[KestrelTimeout]").empty(); }));
  // The server has dropped the connection by the time its count reaches zero, so no further event
  // can arrive.
  ASSERT_TRUE(
      Eventually([&] { return server_->server().ConnectionCount() == 0; }));
  // The departed client's request ran to its end; no failure was logged.
  EXPECT_TRUE(finished_);
  // No event at Error or above shows the departure did not surface as a failure.
  for (const auto& event : sink_->events()) {
    EXPECT_LT(event.level, logging::Level::kError) << event.message;
  }
  const auto warnings = EventsStartingWith("[KestrelTimeout]");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, logging::Level::kWarning);
  EXPECT_TRUE(warnings[0].message.ends_with(
      " Path=/wait HeadersTimeout/KeepAliveTimeout"))
      << warnings[0].message;
  // The warning carries the connection id as a structured property.
  EXPECT_NE(warnings[0].Find("ConnectionId"), nullptr);
}

// The correlation id belongs to the rest of the pipeline only: once it has
// ended, completed or failed, the scope is the one found before, and the
// server's report of a failure carries no id.
TEST_F(MiddlewaresTest, LoggingScopeEndsWithTheRestOfThePipeline) {
  // The defaults are the failing values, so both checks pass only if the outer middleware ran
  // after the rest and set them.
  struct Seen {
    bool outer_kept = false;
    bool id_left = true;
  };
  auto seen = std::make_shared<Seen>();
  Start(logging::Level::kInformation,
        [seen](http::Context& c, http::Next next) -> asio::awaitable<void> {
          // The "Outer" property is added before the four middlewares. After next returns or
          // throws, it must still be there, and CorrelationId must be gone.
          c.log_scope = c.log_scope.With("Outer", "o");
          std::exception_ptr failure;
          try {
            co_await next(c);
          } catch (...) {
            failure = std::current_exception();
          }
          const logging::Value* outer = c.log_scope.Find("Outer");
          seen->outer_kept = outer != nullptr && outer->as_string() == "o";
          seen->id_left = c.log_scope.Find(kCorrelationProperty) != nullptr;
          // The failure is thrown again so the server still answers 500 and writes its report.
          if (failure) std::rethrow_exception(failure);
        });
  const struct {
    const char* method;
    const char* target;
    int status;
  } cases[] = {{"POST", "/ok", 200}, {"GET", "/fail", 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    *seen = Seen{};
    sink_->Clear();
    const auto response = Exchange(
        port_, RawRequest(c.method, c.target, "X-Correlation-ID: s1\r\n",
                          std::string_view(c.method) == "POST" ? "{}" : ""));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_TRUE(seen->outer_kept);
    EXPECT_FALSE(seen->id_left);
  }
  // The server reports the failure with the scope the outer step sees after the inner steps end.
  // The report holds "Outer" but no CorrelationId, because the scope step had already restored the
  // outer scope.
  const auto reports = EventsStartingWith("The request GET /fail");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].level, logging::Level::kError);
  EXPECT_EQ(reports[0].Find(kCorrelationProperty), nullptr);
  ASSERT_NE(reports[0].Find("Outer"), nullptr);
}

}  // namespace
}  // namespace quorvex::api::middlewares
