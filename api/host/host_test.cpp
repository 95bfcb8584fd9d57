/*
 * Tests the host in two ways. ReadHostSettings is called directly on configurations built from
 * environment-style entries. The whole service is also run as a child process, checking that it
 * prints the bound address and answers through the pipeline. On SIGTERM it must finish a request
 * still in progress and then exit cleanly.
 */
#include "api/host/host.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "api/test_process.hpp"
#include "platform/config/configuration.hpp"
#include "platform/http/test_client.hpp"

namespace quorvex::api {
namespace {

using namespace std::chrono_literals;
using test_support::Child;
using test_support::Exit;
using test_support::Has;
using test_support::Installation;

// Builds a configuration from "KEY=value" strings as if they were the environment. The pointer
// array is null-terminated and points into `entries`, which stays alive until Build returns. A
// "__" in a key stands for the ":" section separator, as the cases below rely on.
std::unique_ptr<config::Configuration> Settings(
    std::vector<std::string> entries) {
  std::vector<const char*> envp;
  for (const auto& e : entries) envp.push_back(e.c_str());
  envp.push_back(nullptr);
  return config::ConfigurationBuilder()
      .AddEnvironmentVariables(envp.data())
      .Build();
}

TEST(HostSettingsTest, DefaultsAndValues) {
  // With no entries, every field keeps its default.
  const HostSettings defaults = ReadHostSettings(Settings({})->Snapshot());
  ASSERT_EQ(defaults.addresses.size(), 1u);
  EXPECT_EQ(defaults.addresses[0].host, "localhost");
  EXPECT_EQ(defaults.addresses[0].port, 8080);
  EXPECT_EQ(defaults.server.max_request_body_size, 30000000u);
  EXPECT_EQ(defaults.server.request_headers_timeout, 30s);
  EXPECT_EQ(defaults.server.keep_alive_timeout, 130s);
  EXPECT_EQ(defaults.server.min_request_body_data_rate, 240.0);
  EXPECT_EQ(defaults.server.min_request_body_data_rate_grace, 5s);

  // Two addresses separated by ";", the second an IPv6 literal whose host is read without its
  // brackets.
  const HostSettings set =
      ReadHostSettings(Settings({"Urls=http://127.0.0.1:0;http://[::1]:9001",
                                 "Server__MaxRequestBodySize=10",
                                 "Server__RequestHeadersTimeoutSeconds=2",
                                 "Server__KeepAliveTimeoutSeconds=3",
                                 "Server__MinRequestBodyDataRate__"
                                 "BytesPerSecond=100",
                                 "Server__MinRequestBodyDataRate__"
                                 "GracePeriodSeconds=1"})
                           ->Snapshot());
  ASSERT_EQ(set.addresses.size(), 2u);
  EXPECT_EQ(set.addresses[1].host, "::1");
  EXPECT_EQ(set.server.max_request_body_size, 10u);
  EXPECT_EQ(set.server.request_headers_timeout, 2s);
  EXPECT_EQ(set.server.keep_alive_timeout, 3s);
  EXPECT_EQ(set.server.min_request_body_data_rate, 100.0);
  EXPECT_EQ(set.server.min_request_body_data_rate_grace, 1s);

  // Each bad entry alone must throw: a negative size, a zero time-out, a non-numeric value and a
  // non-http scheme.
  for (const char* bad :
       {"Server__MaxRequestBodySize=-1", "Server__KeepAliveTimeoutSeconds=0",
        "Server__RequestHeadersTimeoutSeconds=ten", "Urls=ftp://x:1"}) {
    EXPECT_THROW(ReadHostSettings(Settings({bad})->Snapshot()),
                 std::invalid_argument)
        << bad;
  }
}

constexpr std::string_view kListening = "Kestrel listening on: http://";

// Takes the port after the first colon that follows the prefix; call it only once the listening
// line is present.
std::uint16_t ListeningPort(const std::string& out) {
  const std::size_t at = out.find(kListening);
  const std::size_t colon = out.find(':', at + kListening.size());
  return static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1)));
}

// Satisfies the required main connection string; it points at port 1 on the loopback.
const std::pair<std::string, std::string> kUnusedConnection = {
    "ConnectionStrings__MainConnection",
    "Host=127.0.0.1;Port=1;Username=nobody;Database=none"};

TEST(HostTest, ListensOnTheBoundPortAndStopsAfterTheRequestInFlight) {
  Installation install;
  // A console sink at Debug with a bare template, so the request log lines can be found in the
  // child's standard output.
  install.WriteFile("appsettings.json", R"({
    "Logging": {
      "MinimumLevel": "Debug",
      "Sinks": [ { "Name": "Console",
                   "OutputTemplate": "[{Level:u3}] {Message}{NewLine}" } ]
    }
  })");
  Child child(install.executable(), {}, {kUnusedConnection});
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) {
    const std::size_t at = out.find(kListening);
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  })) << child.out();
  EXPECT_TRUE(Has(child.out(), "Kestrel listening on: http://127.0.0.1:"));
  const std::uint16_t port = ListeningPort(child.out());
  ASSERT_NE(port, 0);

  // Answered through the pipeline: no endpoint yet, but the correlation id.
  const auto answer = http::testing::Exchange(
      port, http::testing::RawRequest("GET", "/nothing"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
  EXPECT_TRUE(answer->headers.Contains("X-Correlation-ID"));

  // A request whose body is still arriving when the stop comes is finished.
  http::testing::TestConnection slow(port);
  // The headers promise 10 bytes but only 5 are sent, so the request is still reading its body
  // when the stop arrives 200 ms later.
  slow.Send(
      "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n01234");
  std::this_thread::sleep_for(200ms);
  child.Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  // The remaining bytes arrive after the stop. The host must still accept them, answer the
  // request, and mark the connection for closing.
  slow.Send("56789");
  const auto finished = slow.Read();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, 404);
  EXPECT_EQ(finished->headers.Joined("Connection").value_or(""), "close");

  // A clean stop exits with code 0 and nothing on standard error.
  const Exit exit = child.Wait();
  EXPECT_EQ(exit.code, 0) << exit.out << exit.err;
  EXPECT_EQ(exit.err, "");
  // The request's lines reached the log before the process ended.
  EXPECT_TRUE(Has(exit.out, "Request Begin: POST /slow | Body: 0123456789"))
      << exit.out;
  EXPECT_TRUE(Has(exit.out, "Request Completed: POST /slow | Body: 0123456789"))
      << exit.out;
}

}  // namespace
}  // namespace quorvex::api
