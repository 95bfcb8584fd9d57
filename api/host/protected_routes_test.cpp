/*
 * These tests start a loopback test server whose pipeline routes to two things: the metrics
 * endpoint, open to all, and a group under api/v1/schema that requires authorization. The Basic
 * plug-in guards the group, with its username and password read from a JSON settings file written
 * to a per-process temporary directory. The single test sends raw requests and checks each
 * answer's status, body and the absence of a challenge header. It also checks the three log lines
 * written for refused requests, and that no log property holds the wrong credentials. Last, it
 * checks metrics over GET and HEAD and a 405 for POST.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/host/authentication_step.hpp"
#include "api/host/metrics_endpoint.hpp"
#include "platform/config/configuration.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/http/router.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/metrics/registry.hpp"
#include "plugins/authentication/basic_authentication_pluggin.hpp"

namespace quorvex::api {
namespace {

namespace asio = boost::asio;
using http::testing::Exchange;
using http::testing::RawRequest;
using pluggins::authentications::AuthenticatedUser;
using pluggins::authentications::AuthenticationPlugginExtensions;
using pluggins::authentications::AuthenticationServices;

// "admin:p:a:ss" and "admin:wrong" in Base64.
constexpr std::string_view kGood = "YWRtaW46cDphOnNz";
constexpr std::string_view kWrong = "YWRtaW46d3Jvbmc=";

// A server on a loopback port with "/metrics" and one protected group,
// authenticated by the Basic plug-in over a settings file.
class ProtectedRoutesTest : public ::testing::Test {
 protected:
  // The process id in the directory name keeps test processes running side by side from sharing
  // one settings file.
  ProtectedRoutesTest()
      : directory_(std::filesystem::temp_directory_path() /
                   ("velmora_routes_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(directory_);
    // The password holds colons, so the "good" case passes only if the credentials are split at
    // the first colon.
    std::ofstream(directory_ / "appsettings.json")
        << R"({"Authentication": {"Basic": {"Username": "admin",
                                            "Password": "p:a:ss"}}})";
    configuration_ =
        config::ConfigurationBuilder()
            .AddJsonFile(directory_ / "appsettings.json", false, false)
            .Build();
    auto services = std::make_shared<AuthenticationServices>();
    // Registration must report success, or every protected case below fails with a 401.
    EXPECT_TRUE(AuthenticationPlugginExtensions::RegisterAuthenticationPluggin(
        *services, *configuration_, logging::Logger()));

    // One incremented counter gives Render() something to return, so the body comparison for GET
    // /metrics is not between two empty strings.
    registry_.AddCounter("answers_total", "Answers.")
        .WithLabels({})
        .Increment();
    // Mapped on the router itself, outside the group, so it carries no authorization requirement.
    MapMetrics(router_, registry_);
    router_.Group("api/v1/schema")
        .RequireAuthorization("AnyAuth")
        .MapPost("get", [](http::Context& context) -> asio::awaitable<void> {
          // The authenticator stores the user in the items under kUserItem. The handler answers
          // the first claim's value, which the test expects to be "admin" for both accepted cases.
          const auto& user = std::any_cast<const AuthenticatedUser&>(
              context.items.at(std::string(kUserItem)));
          context.response.body = user.claims.at(0).value;
          co_return;
        });
    // Only the authenticator logs to sink_, so the messages counted below are its refusals alone.
    logging::LoggerOptions options;
    options.sinks.push_back(sink_);
    pipeline_.Run(http::RoutingHandler(
        router_,
        MakeAuthenticator(services, logging::Logger::Create(options))));

    server_ = std::make_unique<http::testing::TestServer>(
        pipeline_.AsHandler(), http::ServerOptions{}, logging::Logger(), 1);
    port_ = server_->port();
  }

  // The server is stopped explicitly before the directory is removed, so no request is still being
  // served while the settings file goes away.
  ~ProtectedRoutesTest() override {
    server_.reset();
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
  std::unique_ptr<config::Configuration> configuration_;
  metrics::Registry registry_;
  std::shared_ptr<logging::MemorySink> sink_ =
      std::make_shared<logging::MemorySink>();
  http::Router router_;
  http::Pipeline pipeline_;
  std::unique_ptr<http::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(ProtectedRoutesTest, ProtectedGroupAnswers401WhileMetricsStayOpen) {
  const std::string good =
      "Authorization: Basic " + std::string(kGood) + "\r\n";
  const std::string wrong =
      "Authorization: Basic " + std::string(kWrong) + "\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
    std::string body;
  } cases[] = {
      {"no header", RawRequest("POST", "/api/v1/schema/get"), 401, ""},
      {"wrong password", RawRequest("POST", "/api/v1/schema/get", wrong), 401,
       ""},
      {"two headers", RawRequest("POST", "/api/v1/schema/get", good + good),
       401, ""},
      {"good", RawRequest("POST", "/api/v1/schema/get", good), 200, "admin"},
      {"Bearer scheme",
       RawRequest("POST", "/api/v1/schema/get",
                  "Authorization: Bearer " + std::string(kGood) + "\r\n"),
       200, "admin"},
  };
  // Each case runs over its own exchange. SCOPED_TRACE names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = Exchange(port_, c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    EXPECT_FALSE(response->headers.Contains("WWW-Authenticate"));
  }
  // Three refusals, logged without the header.
  const std::vector<std::string> messages = sink_->messages();
  // Only the three refused cases write a line, in the order they were sent. The "good" and "Bearer
  // scheme" cases add nothing.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            "BasicAuthentication was not authenticated. Failure message: "
            "Missing Authorization Header");
  EXPECT_EQ(messages[1],
            "BasicAuthentication was not authenticated. Failure message: "
            "Invalid Username or Password");
  EXPECT_EQ(messages[2],
            "BasicAuthentication was not authenticated. Failure message: "
            "Invalid Authorization Header");
  // Every property of every logged event is checked, so the wrong credentials never appear in a
  // structured value either.
  for (const logging::LogEvent& event : sink_->events()) {
    for (const logging::Property& property : event.properties) {
      EXPECT_EQ(property.value.ToString().find(kWrong), std::string::npos);
    }
  }

  // For HEAD, the third argument tells Exchange not to read a body. The answer must still carry
  // the same status and content type, with an empty body.
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const bool head = std::string_view(method) == "HEAD";
    const auto response = Exchange(port_, RawRequest(method, "/metrics"), head);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->headers.Find("Content-Type") != nullptr
                  ? *response->headers.Find("Content-Type")
                  : "",
              "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(response->body, head ? "" : registry_.Render());
  }
  // Only GET and HEAD are mapped on "/metrics", so a POST gets 405 rather than 404.
  const auto post = Exchange(port_, RawRequest("POST", "/metrics"));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

}  // namespace
}  // namespace quorvex::api
