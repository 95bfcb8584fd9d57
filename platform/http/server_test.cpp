/*
 * Drives the HTTP server end to end over real sockets. The fixture maps a router of echo, slow,
 * failing, waiting and lingering handlers plus overlapping literal and templated routes, and puts
 * it behind a pipeline whose middleware stamps X-Kept and whose authorization grants "AnyAuth"
 * only to requests carrying X-Let-In. Each test then calls Start with the options it needs and
 * talks raw HTTP/1.1 through TestConnection or Exchange. Handlers run on server threads and report
 * back through atomic flags that the test thread polls. A separate test builds three io_contexts
 * and checks how connections are spread over them.
 */
#include "platform/http/server.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/pipeline.hpp"
#include "platform/http/router.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"

namespace quorvex::http {
namespace {

namespace asio = boost::asio;
using testing::ClientResponse;
using testing::Eventually;
using testing::Exchange;
using testing::RawRequest;
using testing::TestConnection;
using namespace std::chrono_literals;

// Waits on the coroutine's own executor. If the coroutine is cancelled, async_wait with
// use_awaitable throws boost::system::system_error, and the "wait" handler relies on that.
asio::awaitable<void> Sleep(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// The text is captured by value, so each handler owns its label. Labels such as "schema/{id}" only
// name the route template that matched and are never substituted. A captured slug is appended, so
// POST /api/v1/things/get answers "{slug}/get POST slug=things".
RequestHandler Answer(std::string text) {
  return [text](Context& context) -> asio::awaitable<void> {
    context.response.body = text;
    // Find gives a pointer that is null when the matched route bound no "slug", so routes outside
    // the {slug} group answer their bare label.
    if (const std::string* slug = context.route_values.Find("slug")) {
      context.response.body += " slug=" + *slug;
    }
    co_return;
  };
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    // Joins method, path, query and body with single spaces, so an empty part still leaves its
    // space. GET /echo?a=1 without a body gives "GET /echo a=1 ", and a bare GET /echo gives "GET
    // /echo  ".
    router_.MapGet("echo", [](Context& c) -> asio::awaitable<void> {
      c.response.body = c.request.method + " " + c.request.path + " " +
                        c.request.query + " " + c.request.body;
      c.response.headers.Set("Content-Type", "text/plain");
      co_return;
    });
    // Answers with the body alone. For HEAD, that length becomes the Content-Length while the
    // bytes themselves are left out.
    router_.Map({"POST", "HEAD"}, "echo",
                [](Context& c) -> asio::awaitable<void> {
                  c.response.body = c.request.body;
                  co_return;
                });
    // The request must carry ms. The answer repeats the query, so pipelined answers show which
    // request each one belongs to.
    router_.MapGet("slow", [](Context& c) -> asio::awaitable<void> {
      co_await Sleep(std::chrono::milliseconds(
          std::stoi(c.request.QueryValues("ms").at(0))));
      c.response.body = "slow " + c.request.query;
    });
    router_.MapGet("fail", [](Context&) -> asio::awaitable<void> {
      // The throw comes before any body is set. The co_return is there only so the lambda is a
      // coroutine, and the server turns the exception into a 500.
      throw std::runtime_error("boom");
      co_return;
    });
    // Sleeps far longer than any shutdown bound used here, so only cancellation ends it. At that
    // moment it records whether the abort signal was already set, then rethrows so the request
    // still ends in failure.
    router_.MapGet("wait", [this](Context& c) -> asio::awaitable<void> {
      started_ = true;
      try {
        co_await Sleep(30s);
      } catch (const boost::system::system_error&) {
        cancelled_with_abort_ = c.abort->IsSet();
        throw;
      }
    });
    // Unlike "wait", this handler is not cancelled when its client goes away. It sleeps 300 ms,
    // then records the abort signal, which shows the handler ran to its end after the disconnect.
    router_.MapGet("linger", [this](Context& c) -> asio::awaitable<void> {
      started_ = true;
      co_await Sleep(300ms);
      c.response.body = "lingered";
      finished_with_abort_ = c.abort->IsSet();
      finished_ = true;
    });
    // These routes overlap on purpose. GET /api/v1/schema/get falls to schema/{id} because the
    // literal "get" route is mapped only for POST. /api/v1/things/... falls to the {slug} group
    // because no literal route matches "things".
    router_.MapPost("api/v1/schema/create", Answer("schema/create"));
    router_.MapGet("api/v1/schema/{id}", Answer("schema/{id}"));
    router_.MapPost("api/v1/schema/get", Answer("schema/get"));
    // Routes mapped on the group get the "api/v1/{slug}" prefix, and the first segment after
    // "api/v1" is bound as "slug".
    auto slug = router_.Group("api/v1/{slug}");
    slug.MapPost("create", Answer("{slug}/create"));
    slug.MapGet("get", Answer("{slug}/get GET"));
    slug.MapPost("get", Answer("{slug}/get POST"));
    // Only this route carries the "AnyAuth" policy. Every other route is answered without
    // consulting the authorization callback's result.
    router_.Group("secure").RequireAuthorization("AnyAuth").MapGet(
        "inside", Answer("inside"));

    // The header is added before next runs, so it survives a handler that throws (the 500 test)
    // and answers produced by routing itself, such as 404 and 405.
    pipeline_
        .Use([](Context& c, Next next) -> asio::awaitable<void> {
          c.response.headers.Add("X-Kept", "yes");
          co_await next(c);
        })
        .Run(RoutingHandler(
            router_,
            [](Context& c, const std::string& policy) -> asio::awaitable<bool> {
              // Grants nothing but the "AnyAuth" policy, and only to requests carrying X-Let-In. A
              // refusal shows up as 401 without WWW-Authenticate.
              co_return policy == "AnyAuth" &&
                  c.request.headers.Contains("X-Let-In");
            }));
  }

  void Start(ServerOptions options = {}) {
    server_ =
        std::make_unique<testing::TestServer>(pipeline_.AsHandler(), options);
    port_ = server_->port();
  }

  Router router_;
  Pipeline pipeline_;
  // These are atomics because handlers set them on server threads while the test thread polls them
  // through Eventually.
  std::atomic<bool> started_{false};
  std::atomic<bool> cancelled_with_abort_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> finished_with_abort_{false};
  // Last: it stops before what its handlers use goes away.
  std::unique_ptr<testing::TestServer> server_;
  // Stays 0 until Start has run.
  std::uint16_t port_ = 0;
};

// Sends what it can of `raw`: a server that refuses a request closes while
// the rest is still on its way.
void SendIgnoringClose(TestConnection& connection, std::string_view raw) {
  // Only a runtime_error from Send is absorbed. Anything already sent still reaches the server,
  // and its answer can still be read afterwards.
  try {
    connection.Send(raw);
  } catch (const std::runtime_error&) {
    // The answer is still there to be read.
  }
}

// Builds only the head of a chunked POST to /echo. Callers append the chunk bytes and any trailer
// themselves.
std::string Chunked(std::string_view extra_headers = {}) {
  return RawRequest(
      "POST", "/echo",
      "Transfer-Encoding: chunked\r\n" + std::string(extra_headers));
}

// The first bound address is reported with the real port. Parsing tolerates surrounding blanks and
// a trailing "/", and strips the IPv6 brackets ("[::1]" gives "::1").
TEST_F(ServerTest, ReportsTheBoundPortAndParsesAddresses) {
  Start();
  EXPECT_NE(port_, 0);
  EXPECT_EQ(server_->server().Addresses().at(0),
            "http://127.0.0.1:" + std::to_string(port_));
  const auto parsed =
      ParseListenAddresses(" http://localhost:8080 ;http://[::1]:0/");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].host, "localhost");
  EXPECT_EQ(parsed[0].port, 8080);
  EXPECT_EQ(parsed[1].host, "::1");
  // Each of these must throw: a scheme other than http, a missing port, an empty host, a port
  // above 65535, and a missing scheme.
  for (const char* bad : {"https://localhost:1", "http://localhost",
                          "http://:80", "http://h:99999", "h:80"}) {
    EXPECT_THROW(ParseListenAddresses(bad), std::invalid_argument) << bad;
  }
}

// Per these expectations, matching ignores path case and a trailing slash and decodes percent
// escapes before binding values (slug "things"). An empty segment or an extra segment gives 404.
// Allow lists methods in mapping order: "GET, POST" for the slug route, but "POST, GET" for
// schema/create, whose GET comes from schema/{id}.
TEST_F(ServerTest, RoutesByPrecedenceAndAnswers404And405) {
  Start();
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body_or_allow;
  };
  const Case cases[] = {
      {"POST", "/api/v1/schema/create", 200, "schema/create"},
      {"POST", "/API/V1/Schema/Create/", 200, "schema/create"},
      {"GET", "/api/v1/schema/get", 200, "schema/{id}"},
      {"POST", "/api/v1/schema/get", 200, "schema/get"},
      {"GET", "/api/v1/schema/create", 200, "schema/{id}"},
      {"POST", "/api/v1/things/get", 200, "{slug}/get POST slug=things"},
      {"GET", "/api/v1/Things/get?x=1", 200, "{slug}/get GET slug=Things"},
      {"POST", "/api/v1/thi%6Egs/create", 200, "{slug}/create slug=things"},
      {"DELETE", "/api/v1/things/get", 405, "GET, POST"},
      {"PUT", "/api/v1/schema/create", 405, "POST, GET"},
      {"GET", "/nothing", 404, ""},
      {"GET", "/api/v1//get", 404, ""},
      {"GET", "/api/v1/things/get/more", 404, ""},
      {"GET", "/secure/inside", 401, ""},
  };
  for (const Case& c : cases) {
    const auto response = Exchange(port_, RawRequest(c.method, c.target));
    ASSERT_TRUE(response) << c.method << " " << c.target;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.target;
    // A 405 is checked by its Allow list, and its body must be empty.
    if (c.status == 405) {
      EXPECT_EQ(response->headers.Joined("Allow").value_or(""),
                c.body_or_allow);
      EXPECT_EQ(response->body, "");
    } else {
      EXPECT_EQ(response->body, c.body_or_allow) << c.target;
    }
    // No answer here, not even the 401, may invite authentication.
    EXPECT_FALSE(response->headers.Contains("WWW-Authenticate"));
  }
  const auto inside =
      Exchange(port_, RawRequest("GET", "/secure/inside", "X-Let-In: 1\r\n"));
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 200);
  EXPECT_EQ(inside->body, "inside");
}

// The second batch starts with a 200 ms request. The answers still have to come back in send order
// even though later requests finish sooner, and Connection: close must be echoed and then followed
// by the close.
TEST_F(ServerTest, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
  Start();
  TestConnection connection(port_);
  connection.Send(RawRequest("GET", "/echo?a=1"));
  auto first = connection.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "GET /echo a=1 ");
  EXPECT_EQ(first->headers.Joined("X-Kept").value_or(""), "yes");
  // Three at once; the slow first one must still be answered first.
  connection.Send(RawRequest("GET", "/slow?ms=200") +
                  RawRequest("POST", "/echo", "", "second") +
                  RawRequest("GET", "/slow?ms=1"));
  const char* expected[] = {"slow ms=200", "second", "slow ms=1"};
  for (const char* body : expected) {
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, body);
  }
  connection.Send(RawRequest("GET", "/echo", "Connection: close\r\n"));
  const auto last = connection.Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->headers.Joined("Connection").value_or(""), "close");
  EXPECT_TRUE(connection.ClosedByPeer());
}

// With a limit of 10, a 10-byte body passes and an 11-byte one is refused. In the chunked case
// each 8-byte chunk fits on its own, but their sum of 16 exceeds 10, so the body is refused while
// it is being read.
TEST_F(ServerTest, AnswersTooLargeBodies413AndCloses) {
  ServerOptions options;
  options.max_request_body_size = 10;
  Start(options);
  {
    TestConnection connection(port_);
    connection.Send(RawRequest("POST", "/echo", "", "0123456789"));
    const auto fits = connection.Read();
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->body, "0123456789");
    connection.Send(RawRequest("POST", "/echo", "", "0123456789A"));
    const auto refused = connection.Read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_TRUE(connection.ClosedByPeer());
  }
  TestConnection chunked(port_);
  chunked.Send(RawRequest("POST", "/echo", "Transfer-Encoding: chunked\r\n") +
               "8\r\n01234567\r\n8\r\n01234567\r\n0\r\n\r\n");
  const auto refused = chunked.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

// The partial head never ends with a blank line, so after 300 ms it is answered 408. The idle
// connection gets its answer and is then closed once 300 ms pass without a next request.
TEST_F(ServerTest, HeaderTimeOutAnswers408AndIdleConnectionsClose) {
  ServerOptions options;
  options.request_headers_timeout = 300ms;
  options.keep_alive_timeout = 300ms;
  Start(options);
  TestConnection partial(port_);
  partial.Send("GET /echo HTTP/1.1\r\nHost: x\r\n");
  const auto timed_out = partial.Read();
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->status, 408);
  EXPECT_TRUE(partial.ClosedByPeer());

  TestConnection idle(port_);
  idle.Send(RawRequest("GET", "/echo"));
  ASSERT_TRUE(idle.Read());
  EXPECT_TRUE(idle.ClosedByPeer());
}

// Each of these heads must be refused on a fresh connection: an unparsable request line, a header
// without a colon, a missing Host, the HTTP/2 preface, and a non-numeric Content-Length.
TEST_F(ServerTest, MalformedRequestsAnswer400AndClose) {
  Start();
  const char* requests[] = {
      "GARBAGE\r\n\r\n",
      "GET /echo HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n",
      "GET /echo HTTP/1.1\r\n\r\n",        // no Host
      "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",  // HTTP/2 preface
      "GET /echo HTTP/1.1\r\nHost: x\r\nContent-Length: x\r\n\r\n",
  };
  for (const char* raw : requests) {
    TestConnection connection(port_);
    connection.Send(raw);
    const auto response = connection.Read();
    ASSERT_TRUE(response) << raw;
    EXPECT_EQ(response->status, 400) << raw;
    EXPECT_TRUE(connection.ClosedByPeer()) << raw;
  }
}

// The 100 Continue must arrive before any body byte is sent. For HEAD, head=true tells the client
// not to wait for body bytes. The GET that follows proves no bytes of the three-byte body leaked
// onto the connection.
TEST_F(ServerTest, ContinuesExpectedBodiesAndLeavesOutHeadBodies) {
  Start();
  TestConnection connection(port_);
  connection.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
      "Content-Length: 5\r\n\r\n");
  const auto go_on = connection.Read();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  connection.Send("hello");
  const auto answer = connection.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello");

  connection.Send(RawRequest("HEAD", "/echo", "", "abc"));
  const auto head = connection.Read(10s, /*head=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->headers.Joined("Content-Length").value_or(""), "3");
  connection.Send(RawRequest("GET", "/echo"));
  const auto after = connection.Read();  // nothing of the HEAD body left over
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "GET /echo  ");
}

// Routes are added before Start because Start takes the pipeline as it stands at that point.
TEST_F(ServerTest, AnswersHoldTheHandlersFieldsAndTheServersFraming) {
  router_.MapGet("fields", [](Context& c) -> asio::awaitable<void> {
    c.response.headers.Add("X-A", "1");
    c.response.headers.Add("X-B", "2");
    c.response.headers.Add("x-a", "3");
    c.response.headers.Add("Content-Length", "99");
    c.response.headers.Add("Transfer-Encoding", "chunked");
    c.response.headers.Add("Connection", "upgrade");
    c.response.body = "four";
    co_return;
  });
  router_.MapGet("nothing", [](Context& c) -> asio::awaitable<void> {
    c.response.status = 204;
    c.response.headers.Add("date", "Tue, 01 Jan 2030 00:00:00 GMT");
    c.response.body = "never sent";
    co_return;
  });
  Start();
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Keeps names as spelled and in wire order. The server's Date can be dropped because its value
  // changes on each answer.
  const auto names_and_values = [](const ClientResponse& response,
                                   bool without_date) {
    Fields fields;
    for (const auto& [name, value] : response.headers.fields()) {
      if (without_date && name == "Date") continue;
      fields.emplace_back(name, value);
    }
    return fields;
  };
  TestConnection connection(port_);
  connection.Send(RawRequest("GET", "/fields"));
  const auto fields = connection.Read();
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->status, 200);
  EXPECT_EQ(fields->reason, "OK");
  EXPECT_EQ(fields->body, "four");
  // Fields of one name stay together; the server frames the body itself.
  EXPECT_EQ(names_and_values(*fields, true), (Fields{{"X-Kept", "yes"},
                                                     {"X-A", "1"},
                                                     {"x-a", "3"},
                                                     {"X-B", "2"},
                                                     {"Content-Length", "4"}}));
  EXPECT_TRUE(fields->headers.Contains("Date"));

  connection.Send(RawRequest("GET", "/nothing"));
  const auto nothing = connection.Read();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->status, 204);
  EXPECT_EQ(nothing->reason, "No Content");
  // The handler's own "date" replaces the server's Date. A 204 gets neither Content-Length nor
  // body, even though the handler set one.
  EXPECT_EQ(
      names_and_values(*nothing, false),
      (Fields{{"X-Kept", "yes"}, {"date", "Tue, 01 Jan 2030 00:00:00 GMT"}}));

  // No byte of the forbidden body came: the next answer reads clean.
  connection.Send(RawRequest("GET", "/fields", "Connection: close\r\n"));
  const auto last = connection.Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, "four");
  const Fields all = names_and_values(*last, true);
  ASSERT_GE(all.size(), 2u);
  // When closing, the server puts Connection: close just before its Content-Length, at the end of
  // the fields.
  EXPECT_EQ(Fields(all.end() - 2, all.end()),
            (Fields{{"Connection", "close"}, {"Content-Length", "4"}}));
  EXPECT_TRUE(connection.ClosedByPeer());
}

TEST_F(ServerTest, HandlerFailuresAnswer500KeepingHeaders) {
  Start();
  // The failure keeps the middleware's X-Kept and leaves the body empty.
  const auto response = Exchange(port_, RawRequest("GET", "/fail"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->headers.Joined("X-Kept").value_or(""), "yes");
}

TEST_F(ServerTest, ClientDisconnectSetsTheAbortSignalAndTheHandlerRunsOn) {
  Start();
  {
    // Leaving this scope closes the connection while "linger" is still sleeping.
    TestConnection connection(port_);
    connection.Send(RawRequest("GET", "/linger"));
    ASSERT_TRUE(Eventually([&] { return started_.load(); }));
  }
  // The handler still finishes, sees the abort signal set, and the connection is then counted out.
  EXPECT_TRUE(Eventually([&] { return finished_.load(); }));
  EXPECT_TRUE(finished_with_abort_);
  EXPECT_TRUE(
      Eventually([&] { return server_->server().ConnectionCount() == 0; }));
}

TEST_F(ServerTest, HalfClosedClientsGetTheirAnswerThenTheClose) {
  Start();
  const struct {
    const char* name;
    std::string raw;
    int status;
    const char* body;
  } cases[] = {
      {"GET", RawRequest("GET", "/echo?a=1"), 200, "GET /echo a=1 "},
      {"POST", RawRequest("POST", "/echo", "", "payload"), 200, "payload"},
      {"unknown path", RawRequest("GET", "/nothing"), 404, ""},
      {"running while the input ends", RawRequest("GET", "/linger"), 200,
       "lingered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection connection(port_);
    connection.Send(c.raw);
    // Only the sending side is closed, so the server may still answer. The "/linger" case ends its
    // input while the handler is running.
    connection.ShutdownSend();
    const auto answer = connection.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    // The answer may go out before the end of input reaches the server, so
    // it need not announce the close; the close itself must follow.
    EXPECT_TRUE(connection.ClosedByPeer());
  }
  // Pipelined, then half-closed: every request is answered in order.
  TestConnection pipelined(port_);
  // Both requests are already sent when the input ends. The first takes 50 ms, yet both must be
  // answered in order before the close.
  pipelined.Send(RawRequest("GET", "/slow?ms=50") +
                 RawRequest("POST", "/echo", "", "second"));
  pipelined.ShutdownSend();
  for (const char* body : {"slow ms=50", "second"}) {
    const auto answer = pipelined.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, body);
  }
  EXPECT_TRUE(pipelined.ClosedByPeer());
}

TEST_F(ServerTest, HostileFramingIsAnsweredAndClosed) {
  Start();
  // A 65,534-byte trailer field already exceeds the 32 KiB budget shared by request line, header
  // and trailer.
  const std::string long_text(65'534, 'a');
  std::string many_trailers;
  // Each field is 57 bytes plus the digits of its index, 59,890 bytes in all, which is well over
  // 32 KiB even though every single field is small.
  for (int i = 0; i < 1000; ++i) {
    many_trailers +=
        "X-T" + std::to_string(i) + ": " + std::string(50, 'v') + "\r\n";
  }
  const struct {
    const char* name;
    std::string raw;
    int status;
  } cases[] = {
      {"trailer value of 65,534 bytes",
       Chunked() + "0\r\nX-T: " + long_text + "\r\n\r\n", 400},
      {"trailer name of 65,534 bytes",
       Chunked() + "0\r\n" + long_text + ": v\r\n\r\n", 400},
      {"1,000 trailer fields", Chunked() + "0\r\n" + many_trailers + "\r\n",
       400},
      {"header and trailer beyond 32 KiB together",
       RawRequest("POST", "/echo",
                  "Transfer-Encoding: chunked\r\nX-H: " +
                      std::string(20'000, 'h') + "\r\n") +
           "0\r\nX-T: " + std::string(20'000, 't') + "\r\n\r\n",
       400},
      {"chunk extension of 2 MB",
       Chunked() + "2;" + std::string(2'000'000, 'e') + "\r\nab\r\n0\r\n\r\n",
       400},
      {"chunk-size line of 5,000 digits",
       Chunked() + std::string(4'999, '0') + "2\r\nab\r\n0\r\n\r\n", 400},
      {"chunked, identity",
       RawRequest("POST", "/echo", "Transfer-Encoding: chunked, identity\r\n") +
           "2\r\nab\r\n",
       400},
      {"chunked applied twice",
       RawRequest("POST", "/echo", "Transfer-Encoding: chunked, chunked\r\n") +
           "0\r\n\r\n",
       400},
      {"gzip, chunked",
       RawRequest("POST", "/echo", "Transfer-Encoding: gzip, chunked\r\n") +
           "0\r\n\r\n",
       501},
      {"gzip and chunked in two fields",
       RawRequest("POST", "/echo",
                  "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
           "0\r\n\r\n",
       501},
      {"xchunked with a length",
       RawRequest("POST", "/echo", "Transfer-Encoding: xchunked\r\n", "ab"),
       400},
      {"identity with a length",
       RawRequest("POST", "/echo", "Transfer-Encoding: identity\r\n", "ab"),
       400},
      {"empty transfer coding",
       RawRequest("POST", "/echo", "Transfer-Encoding: \r\n", "ab"), 400},
      {"length beside chunked",
       RawRequest("POST", "/echo", "Transfer-Encoding: chunked\r\n", "ab"),
       400},
      {"target without a slash", RawRequest("POST", "api/v1/schema/get"), 400},
      {"target with a fragment", RawRequest("GET", "/echo#part"), 400},
      {"asterisk-form for GET", RawRequest("GET", "*"), 400},
      {"absolute-form of another scheme", RawRequest("GET", "ftp://h/echo"),
       400},
  };
  // After each refused request, a fresh exchange must still get 200, showing the refusal closed
  // only its own connection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection connection(port_);
    SendIgnoringClose(connection, c.raw);
    const auto answer = connection.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->headers.Joined("Connection").value_or(""), "close");
    EXPECT_TRUE(connection.ClosedByPeer());
    const auto after = Exchange(port_, RawRequest("GET", "/echo"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
  }
}

TEST_F(ServerTest, RefusedFramingIsTheOnlyAnswerOnItsConnection) {
  Start();
  // The bytes after a refused head are never read as a request of their
  // own, whatever they hold.
  TestConnection connection(port_);
  // The GET is sent right behind the refused head, yet it must never be answered.
  connection.Send(
      RawRequest("POST", "/echo", "Transfer-Encoding: chunked, identity\r\n") +
      RawRequest("GET", "/echo"));
  const auto answer = connection.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_TRUE(connection.ClosedByPeer());
}

// Per these cases, chunk extensions are skipped and chunks are joined (2 + 1 bytes give "abc"),
// and the coding and scheme names ignore case. "*" for OPTIONS reaches routing and gets 404. The
// method is matched with case, so "get" finds /echo mapped for other methods only (405), while
// "post" on an unknown path gets 404.
TEST_F(ServerTest, AcceptedFramingAndTargets) {
  Start();
  const struct {
    const char* name;
    std::string raw;
    int status;
    const char* body;
  } cases[] = {
      {"small trailer",
       Chunked() + "2;name=value\r\nab\r\n1\r\nc\r\n0\r\nX-T: v\r\n\r\n", 200,
       "abc"},
      {"chunked in upper case",
       RawRequest("POST", "/echo", "Transfer-Encoding: CHUNKED\r\n") +
           "2\r\nab\r\n0\r\n\r\n",
       200, "ab"},
      {"absolute-form", RawRequest("GET", "HTTP://localhost/echo?q=1"), 200,
       "GET /echo q=1 "},
      {"asterisk-form for OPTIONS", RawRequest("OPTIONS", "*"), 404, ""},
      {"lower-case method", RawRequest("get", "/echo"), 405, ""},
      {"lower-case method, unknown path", RawRequest("post", "/nothing"), 404,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = Exchange(port_, c.raw);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
  }
}

TEST_F(ServerTest, ChunkExtensionsCountAgainstTheBodyLimit) {
  ServerOptions options;
  options.max_request_body_size = 10;
  Start(options);
  TestConnection connection(port_);
  // The body holds a single data byte, but the extension adds more than 20 bytes, and that total
  // exceeds the limit of 10.
  connection.Send(Chunked() + "1;" + std::string(20, 'e') +
                  "\r\nx\r\n0\r\n\r\n");
  const auto refused = connection.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

TEST_F(ServerTest, ABodyBelowTheMinimumRateAnswers408) {
  ServerOptions options;
  // At one byte a second against a minimum of 240 bytes a second, the body falls short as soon as
  // the 1 s grace period ends.
  options.min_request_body_data_rate = 240;
  options.min_request_body_data_rate_grace = 1s;
  Start(options);
  TestConnection connection(port_);
  connection.Send(RawRequest("POST", "/echo", "Content-Length: 100\r\n"));
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> answered = false;
  // Each byte is followed by up to ten 100 ms sleeps that stop early once the answer is in, so
  // join returns quickly. A failing Send means the server already closed, and the thread ends.
  std::thread trickle([&] {
    // One byte a second, each well within the per-read time-out.
    for (int i = 0; i < 10 && !answered; ++i) {
      try {
        connection.Send("x");
      } catch (const std::runtime_error&) {
        return;
      }
      for (int t = 0; t < 10 && !answered; ++t)
        std::this_thread::sleep_for(100ms);
    }
  });
  const auto answer = connection.Read(10s);
  answered = true;
  trickle.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408);
  EXPECT_TRUE(connection.ClosedByPeer());
  // The grace period, then at most the time the bytes so far had earned.
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 4s);
  // A body at a fair rate is read however long it takes.
  TestConnection fair(port_);
  fair.Send(RawRequest("POST", "/echo", "Content-Length: 1000\r\n"));
  // About 100 bytes every 150 ms is roughly 667 bytes a second. That is above 240, so the body is
  // read in full even though sending it takes well past the grace period.
  for (int i = 0; i < 10; ++i) {
    fair.Send(std::string(100, 'y'));
    std::this_thread::sleep_for(150ms);
  }
  const auto read = fair.Read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(read->body, std::string(1000, 'y'));
}

TEST_F(ServerTest, ShutdownFinishesRequestsInFlightAndClosesIdleOnes) {
  Start();
  TestConnection idle(port_);
  idle.Send(RawRequest("GET", "/echo"));
  ASSERT_TRUE(idle.Read());
  TestConnection busy(port_);
  busy.Send(RawRequest("GET", "/slow?ms=300"));
  ASSERT_TRUE(
      Eventually([&] { return server_->server().ConnectionCount() == 2; }));
  std::this_thread::sleep_for(50ms);  // let the slow request start
  EXPECT_TRUE(server_->server().Shutdown(5s));
  EXPECT_TRUE(idle.ClosedByPeer());
  const auto finished = busy.Read();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->body, "slow ms=300");
  EXPECT_EQ(finished->headers.Joined("Connection").value_or(""), "close");
  // After the shutdown, a new connection must be refused.
  EXPECT_THROW(TestConnection{port_}, std::runtime_error);
}

TEST_F(ServerTest, ShutdownAbortsWhatOutlivesTheBound) {
  Start();
  TestConnection connection(port_);
  connection.Send(RawRequest("GET", "/wait"));
  ASSERT_TRUE(Eventually([&] { return started_.load(); }));
  // "wait" sleeps 30 s, so a 100 ms bound cannot be met and Shutdown reports false.
  EXPECT_FALSE(server_->server().Shutdown(100ms));
  // The abort signal was already set when the handler was cancelled.
  EXPECT_TRUE(cancelled_with_abort_);
  // Shutdown returns only after the aborted coroutine has ended, so no polling is needed here.
  EXPECT_EQ(server_->server().ConnectionCount(), 0u);
  EXPECT_TRUE(connection.ClosedByPeer());
}

// Given several loops, each run by one thread, the server spreads its
// connections over them; a connection stays on its loop and its handlers
// run on the loop itself, without a strand.
TEST(ServerLoopsTest, ConnectionsAreSpreadOverTheLoopsAndStayOnOne) {
  // The work guards keep each run() going while its loop is idle. Each loop gets exactly one
  // thread, as the list constructor requires.
  std::array<asio::io_context, 3> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  for (auto& loop : loops) {
    work.emplace_back(loop.get_executor());
    threads.emplace_back([&loop] { loop.run(); });
  }
  std::atomic<bool> on_a_strand = false;
  const RequestHandler handler =
      [&on_a_strand](Context& context) -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    // target gives a non-null pointer only if the executor really is a strand over
    // any_io_executor, so a strand would be caught here.
    if (executor.target<asio::strand<asio::any_io_executor>>() != nullptr) {
      on_a_strand = true;
    }
    co_await Sleep(1ms);
    // The answer is the id of the thread that ran the handler, which tells which loop served the
    // connection.
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    context.response.body = thread.str();
  };
  {
    // The server lives in this inner scope so it is destroyed while the io_contexts and their
    // threads still run.
    Server server({loops[0].get_executor(), loops[1].get_executor(),
                   loops[2].get_executor()},
                  ServerOptions{}, handler, logging::Logger());
    server.Listen({{"127.0.0.1", 0}});
    const std::string address = server.Addresses().at(0);
    // The port is whatever follows the last ":" of the reported address.
    const auto port = static_cast<std::uint16_t>(
        std::stoi(address.substr(address.rfind(':') + 1)));
    std::set<std::string> threads_seen;
    std::vector<std::unique_ptr<TestConnection>> connections;
    // With loops assigned in turn, six connections land on each of the three loops twice.
    for (int i = 0; i < 6; ++i) {
      connections.push_back(std::make_unique<TestConnection>(port));
    }
    for (auto& connection : connections) {
      std::set<std::string> of_this_connection;
      for (int n = 0; n < 3; ++n) {
        connection->Send(RawRequest("GET", "/"));
        const auto response = connection->Read();
        ASSERT_TRUE(response);
        of_this_connection.insert(response->body);
      }
      // All three answers on one connection must come from one thread, because a connection never
      // leaves its loop.
      EXPECT_EQ(of_this_connection.size(), 1u);
      threads_seen.insert(of_this_connection.begin(), of_this_connection.end());
    }
    EXPECT_EQ(threads_seen.size(), 3u);
    EXPECT_FALSE(on_a_strand);
    EXPECT_TRUE(server.Shutdown(2s));
  }
  // Releasing the guards lets each run() return once its loop has no work left, so the joins can
  // finish.
  work.clear();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace quorvex::http
