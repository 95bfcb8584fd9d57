/*
 * Tests the installed health branch end to end over HTTP against a real database. Each row of a
 * table of methods and paths is sent to a test server. Its status, headers and body show whether
 * the branch answered with a report, answered with 404, or let the request fall through to the
 * main pipeline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/health/health_endpoint.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"
#include "platform/logging/logger.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::api::health {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A server whose pipeline is a marking middleware, the health branch and a
// main-pipeline terminal that answers 418, so each answer shows which road
// the request took.
class HealthEndpointPgTest : public ::testing::Test {
 protected:
  HealthEndpointPgTest() {
    HealthChecks checks;
    checks.Add(DatabaseHealthCheck("PostgresqlMain",
                                   pg::testing::TestConnectionText()));
    // Installed before the branch, so this header should appear on every answer, including those
    // the branch ends.
    pipeline_.Use(
        [](http::Context& c, http::Next next) -> asio::awaitable<void> {
          c.response.headers.Set("X-Before-Branch", "yes");
          co_await next(c);
        });
    HealthApiV1(pipeline_,
                std::make_shared<const HealthApi>(std::move(checks)));
    // Reached only by requests the branch rejects; the 418 marks that road.
    pipeline_.Run([](http::Context& c) -> asio::awaitable<void> {
      c.response.status = 418;
      co_return;
    });
    server_ =
        std::make_unique<http::testing::TestServer>(pipeline_.AsHandler());
    port_ = server_->port();
  }

  http::testing::ClientResponse Request(const std::string& method,
                                        const std::string& path) {
    http::testing::TestConnection connection(port_);
    connection.Send(
        method + " " + path +
        " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    auto response = connection.Read(10s, method == "HEAD");
    if (!response) throw std::runtime_error("no answer to " + path);
    return *response;
  }

  http::Pipeline pipeline_;
  std::unique_ptr<http::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(HealthEndpointPgTest, BranchTable) {
  const struct {
    const char* method;
    const char* path;
    int status;
    bool report;
  } cases[] = {
      {"GET", "/health", 200, true},    {"GET", "/HEALTH", 200, true},
      {"GET", "/health/", 200, true},   {"POST", "/health", 200, true},
      {"HEAD", "/health", 200, false},  {"DELETE", "/Health", 200, true},
      {"GET", "/health/x", 404, false}, {"GET", "/healthz", 418, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto response = Request(c.method, c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_NE(response.headers.Find("X-Before-Branch"), nullptr);
    // Only 418 comes from the main pipeline, so any other status means the branch answered. Of
    // those, only the 404 lacks the JSON type and the no-cache headers.
    const bool answered_by_branch = c.status != 418;
    const bool no_cache = answered_by_branch && c.status != 404;
    if (no_cache) {
      EXPECT_EQ(*response.headers.Find("Content-Type"), "application/json");
      EXPECT_EQ(*response.headers.Find("Cache-Control"), "no-store, no-cache");
      EXPECT_EQ(*response.headers.Find("Pragma"), "no-cache");
      EXPECT_EQ(*response.headers.Find("Expires"),
                "Thu, 01 Jan 1970 00:00:00 GMT");
    } else {
      // The 404 and the 418 both go without the cache headers.
      EXPECT_EQ(response.headers.Find("Cache-Control"), nullptr);
    }
    // HEAD gets the report's status and headers but no body, so its row expects an empty body.
    if (c.report) {
      // rfind at position 0 tests that the body starts with the application id field.
      EXPECT_EQ(response.body.rfind(R"({"applicationId":")", 0), 0u)
          << response.body;
      // The description is empty for a healthy run, and the duration follows it as a string.
      EXPECT_NE(response.body.find(
                    R"("reports":[{"name":"PostgresqlMain","status":"Healthy",)"
                    R"("description":"","duration":")"),
                std::string::npos)
          << response.body;
    } else {
      EXPECT_EQ(response.body, "");
    }
  }
}

}  // namespace
}  // namespace quorvex::api::health
