/*
 * Starts the service with Basic authentication and an unreachable database, then checks that
 * "/metrics" answers without credentials in the text exposition format. The body must hold
 * process, runtime, server and per-pool database series. No part of the connection string may
 * appear in it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "api/test_process.hpp"
#include "platform/http/test_client.hpp"

namespace quorvex::api {
namespace {

using test_support::Child;
using test_support::Exit;
using test_support::Has;
using test_support::Installation;

constexpr std::string_view kListening = "Kestrel listening on: http://";

TEST(HostMetricsTest, MetricsAreOpenWithAuthenticationEnabled) {
  Installation install;
  // Port 0 lets the system pick a free port, which the test reads back from the listening line.
  install.WriteFile("appsettings.json", R"({
    "Urls": "http://127.0.0.1:0",
    "Authentication": {"Basic": {"Username": "admin", "Password": "pw"}},
    "Logging": {"Sinks": [{"Name": "Console"}]}
  })");
  Child child(install.executable(), {},
              {{"ConnectionStrings__MainConnection",
                "Host=127.0.0.1;Port=1;Username=nobody;Password=s3cret;"
                "Database=none"}});
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) {
    const std::size_t at = out.find(kListening);
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  })) << child.out();
  const std::string& out = child.out();
  const std::size_t at = out.find(kListening);
  const auto port = static_cast<std::uint16_t>(
      std::stoi(out.substr(out.find(':', at + kListening.size()) + 1)));

  const auto answer = http::testing::Exchange(
      port, http::testing::RawRequest("GET", "/metrics"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->headers.Joined("Content-Type").value_or(""),
            "text/plain; version=0.0.4; charset=utf-8");
  // The in-flight gauge reads 1 because the scrape request is itself in flight when the body is
  // produced. Each pool appears under its own pool_name label.
  for (const char* line :
       {"# TYPE process_cpu_seconds_total counter\n",
        "\nruntime_event_loop_threads ", "\nhttp_server_requests_in_flight 1\n",
        "\ndb_client_connections_max{pool_name=\"main\"} 100\n",
        "\ndb_client_connections_max{pool_name=\"replica\"} 100\n",
        "\ndb_client_commands_failed_total{pool_name=\"main\"} 0\n"}) {
    EXPECT_TRUE(Has(answer->body, line)) << line << answer->body;
  }
  // Neither the user, the password nor the host of the connection string may appear in the body.
  for (const char* secret : {"nobody", "s3cret", "127.0.0.1"}) {
    EXPECT_FALSE(Has(answer->body, secret)) << secret;
  }
  // HEAD on the same endpoint must also be answered 200.
  const auto head = http::testing::Exchange(
      port, http::testing::RawRequest("HEAD", "/metrics"), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);

  // A clean stop after SIGTERM exits with code 0.
  child.Signal(SIGTERM);
  const Exit exit = child.Wait();
  EXPECT_EQ(exit.code, 0) << exit.out << exit.err;
}

}  // namespace
}  // namespace quorvex::api
