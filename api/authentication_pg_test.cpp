/*
 * Starts the real service binary as a child process over a migrated test database, configured
 * through an appsettings.json with Basic credentials, and drives it with raw HTTP requests.
 * ProtectedService owns the installation and the child. It learns the listening port from the
 * child, sends each request, and on stop sends SIGTERM and expects exit code 0. The tests check
 * that each route in the three groups answers 401 without credentials while other paths keep their
 * usual statuses. They also check a table of Authorization headers against expected outcomes, and
 * that an empty configured password refuses a credential with an empty password.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/test_client.hpp"

// The service binary with Basic authentication configured, over real HTTP:
// every route of the three groups is closed without valid credentials, the
// rest stays open.
namespace quorvex::api {
namespace {

using http::testing::ClientResponse;
using http::testing::Exchange;
using http::testing::RawRequest;
using test_support::Child;
using test_support::Has;
using test_support::Installation;

constexpr std::string_view kUser = "keeper";
// The password contains colons, so user and password must be split at the first colon only; the
// "password with colons" case depends on this.
constexpr std::string_view kPassword = "pa:ss:wo:rd";

// Base64 with '=' padding. Each full 3-byte group becomes four characters; one leftover byte gives
// two characters plus "==", and two leftover bytes give three plus "=". Example: "keeper:" has 7
// bytes, which is two full groups (8 characters) plus one leftover byte (2 characters and "=="),
// 12 characters in all.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // The condition i + 2 < size ensures three bytes remain. After the loop, i leaves 0, 1 or 2
  // unread bytes, and the branches below handle those.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out += kAlphabet[(n >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// The service started over a migrated database with the given Basic
// settings; stopped with SIGTERM at the end.
class ProtectedService {
 public:
  ProtectedService(const std::string& connection, std::string_view password) {
    // Logging goes to the console at Information level so the refusal message can later be found
    // in the child's output. The user and password are spliced verbatim into the JSON string.
    install_.WriteFile(
        "appsettings.json",
        R"({"Logging":{"MinimumLevel":{"Default":"Information"},)"
        R"("Sinks":[{"Name":"Console"}]},)"
        R"("Authentication":{"Basic":{"Username":")" +
            std::string(kUser) + R"(","Password":")" + std::string(password) +
            R"("}}})");
    child_.emplace(install_.executable(), std::vector<std::string>{},
                   std::vector<std::pair<std::string, std::string>>{
                       {"ConnectionStrings__MainConnection", connection}});
    // When no port is found, the constructor throws with the child's output so the failure shows
    // why startup failed. The destructor does not run for an object whose constructor threw.
    const auto port = test_support::ListeningPort(*child_);
    if (!port) {
      throw std::runtime_error("the service did not start: " + child_->out());
    }
    port_ = *port;
  }
  // Stops the child if the test has not already done so; `stopped_` makes a second Stop only
  // return the output.
  ~ProtectedService() { Stop(); }

  // Stops the service and gives everything it wrote.
  std::string Stop() {
    if (!stopped_) {
      child_->Signal(SIGTERM);
      const test_support::Exit exit = child_->Wait();
      EXPECT_EQ(exit.code, 0) << exit.err;
      stopped_ = true;
    }
    return child_->out();
  }

  ClientResponse Call(std::string_view method, std::string_view target,
                      std::string_view extra = {}) {
    // POST requests carry a JSON content type and the body "{}", so binding can reach the handler
    // once authentication passes; other methods send no body.
    const bool post = method == "POST";
    std::optional<ClientResponse> answer = Exchange(
        port_,
        RawRequest(method, target,
                   std::string(extra) +
                       (post ? "Content-Type: application/json\r\n" : ""),
                   post ? "{}" : ""),
        method == "HEAD");
    if (!answer) throw std::runtime_error("no answer");
    return std::move(*answer);
  }

 private:
  Installation install_;
  std::optional<Child> child_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

class AuthenticationPgTest : public ::testing::Test {
 protected:
  infrastructure::repositories::testing::MigratedDatabase database_;
};

TEST_F(AuthenticationPgTest, ProtectedRoutesAnswer401AndTheRestStaysOpen) {
  ProtectedService service(database_.connection_string(), kPassword);
  // The schema route's path uses "x" as the segment because only "schemaId" is bound; the
  // master-data routes use "person" as the slug.
  const char* const kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::vector<std::pair<std::string, std::string>> protected_routes = {
      {"POST", "/api/v1/schema/create"},
      {"POST", "/api/v1/schema/update"},
      {"GET", std::string("/api/v1/schema/x?schemaId=") + kId},
      {"POST", "/api/v1/schema/get"},
      {"POST", "/api/v1/entity-definition/create"},
      {"POST", "/api/v1/entity-definition/update"},
      {"POST", "/api/v1/entity-definition/get"},
      {"POST", "/api/v1/person/create"},
      {"POST", "/api/v1/person/update"},
      {"GET", std::string("/api/v1/person/get?masterDataId=") + kId},
      {"POST", "/api/v1/person/get"},
      {"POST", "/api/v1/person/export"},
  };
  for (const auto& [method, target] : protected_routes) {
    SCOPED_TRACE(method + " " + target);
    const ClientResponse answer = service.Call(method, target);
    // A refusal is an empty 401 with no WWW-Authenticate challenge, but it still carries the
    // correlation id header.
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body, "");
    EXPECT_FALSE(answer.headers.Contains("WWW-Authenticate"));
    EXPECT_TRUE(answer.headers.Contains("X-Correlation-ID"));
  }
  // GET on "/api/v1/person/export", which maps only POST, is expected to answer 405 without
  // credentials rather than 401. "/doc", "/health" and "/metrics" answer 200 without any header.
  const struct {
    std::string method;
    std::string target;
    int status;
  } open_routes[] = {
      {"GET", "/health", 200}, {"GET", "/metrics", 200},
      {"GET", "/doc", 200},    {"GET", "/nowhere", 404},
      {"POST", "/doc", 405},   {"GET", "/api/v1/person/export", 405},
  };
  for (const auto& c : open_routes) {
    SCOPED_TRACE(c.method + " " + c.target);
    EXPECT_EQ(service.Call(c.method, c.target).status, c.status);
  }
}

TEST_F(AuthenticationPgTest, AuthenticationTable) {
  ProtectedService service(database_.connection_string(), kPassword);
  // The accepted credential: Base64 of the user, a colon, and the whole colon-containing password.
  const std::string good =
      Base64(std::string(kUser) + ":" + std::string(kPassword));
  // The table expects acceptance for the "Bearer" and lower-case "basic" scheme words when the
  // credential is right. It expects refusal for a user name in another case, a missing or
  // undecodable parameter, a credential without a colon, and two Authorization headers.
  const struct {
    std::string name;
    std::string headers;
    int status;
  } cases[] = {
      {"password with colons", "Authorization: Basic " + good + "\r\n", 200},
      {"Bearer scheme with Basic credentials",
       "Authorization: Bearer " + good + "\r\n", 200},
      {"scheme in other case", "Authorization: basic " + good + "\r\n", 200},
      {"no header", "", 401},
      {"no parameter", "Authorization: Basic\r\n", 401},
      {"not Base64", "Authorization: Basic %%%\r\n", 401},
      {"no colon", "Authorization: Basic " + Base64("keeperpassword") + "\r\n",
       401},
      {"user in other case",
       "Authorization: Basic " + Base64("KEEPER:" + std::string(kPassword)) +
           "\r\n",
       401},
      {"wrong password",
       "Authorization: Basic " + Base64("keeper:pa:ss") + "\r\n", 401},
      {"two headers",
       "Authorization: Basic " + good + "\r\nAuthorization: Basic " + good +
           "\r\n",
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case posts "{}" to POST "/api/v1/schema/get", so a 200 shows that authentication
    // passed and the handler answered.
    const ClientResponse answer =
        service.Call("POST", "/api/v1/schema/get", c.headers);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_FALSE(answer.headers.Contains("WWW-Authenticate"));
  }
  // Refusals are logged without the header or a credential.
  const std::string out = service.Stop();
  // The log must hold the refusal text, while neither the encoded credential nor the raw password
  // may appear anywhere in the output.
  EXPECT_TRUE(Has(out, "was not authenticated")) << out;
  EXPECT_FALSE(Has(out, good));
  EXPECT_FALSE(Has(out, kPassword));
}

TEST_F(AuthenticationPgTest, EmptyConfiguredPasswordRefusesEveryone) {
  // The credential "keeper:" matches the user and the empty configured password, yet it is
  // expected to be refused; "/doc" stays open.
  ProtectedService service(database_.connection_string(), "");
  const ClientResponse answer = service.Call(
      "POST", "/api/v1/schema/get",
      "Authorization: Basic " + Base64(std::string(kUser) + ":") + "\r\n");
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(service.Call("GET", "/doc").status, 200);
}

}  // namespace
}  // namespace quorvex::api
