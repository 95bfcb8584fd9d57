/*
 * Starts the installed service as a child process with Basic authentication configured and asks
 * for "/health" without credentials. It does this once with the test database's connection string
 * and once with one that points at port 1.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "platform/http/test_client.hpp"
#include "platform/testing/pg_support.hpp"

namespace quorvex::api {
namespace {

using test_support::Child;
using test_support::Has;
using test_support::Installation;

constexpr std::string_view kListening = "Kestrel listening on: http://";

// The report of a running service, asked without credentials while Basic
// authentication is configured: the branch sits ahead of authentication.
TEST(HostHealthPgTest, ReportsTheDatabasesAheadOfRoutingAndAuthentication) {
  // A reachable database yields 200 and a Healthy entry. The unreachable one yields 503 with an
  // Unhealthy entry whose description begins "Could not connect".
  const struct {
    std::string connection;
    int status;
    const char* entry;
  } cases[] = {
      {pg::testing::TestConnectionText(), 200,
       R"({"name":"PostgresqlMain","status":"Healthy","description":"",)"},
      {"Host=127.0.0.1;Port=1;Username=nobody;Database=none", 503,
       R"({"name":"PostgresqlMain","status":"Unhealthy","description":"Could not connect)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Installation install;
    install.WriteFile("appsettings.json", R"({
      "Authentication": { "Basic": { "Username": "u", "Password": "p" } }
    })");
    Child child(install.executable(), {},
                {{"ConnectionStrings__MainConnection", c.connection}});
    // Waits until the listening line ends in its newline, so the port after it is complete.
    ASSERT_TRUE(child.WaitUntil([](const std::string& out) {
      const std::size_t at = out.find(kListening);
      return at != std::string::npos && out.find('\n', at) != std::string::npos;
    })) << child.out();
    const std::string& out = child.out();
    const std::size_t colon =
        out.find(':', out.find(kListening) + kListening.size());
    // The first colon after the prefix separates host and port; stoi reads the digits and stops at
    // the newline.
    const auto port =
        static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1)));

    const auto answer = http::testing::Exchange(
        port, http::testing::RawRequest("GET", "/health"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(answer->headers.Contains("X-Correlation-ID"));
    EXPECT_TRUE(answer->headers.Contains("Cache-Control"));
    EXPECT_TRUE(Has(answer->body, c.entry)) << answer->body;
    // The connection string itself must not appear in the report.
    EXPECT_FALSE(Has(answer->body, c.connection)) << answer->body;
    // SIGTERM stops the host, and a clean stop exits with code 0.
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait().code, 0);
  }
}

}  // namespace
}  // namespace quorvex::api
