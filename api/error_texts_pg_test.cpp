/*
 * Starts the service binary against a migrated PostgreSQL database three times. Each time, the
 * database passwords and the Basic password are set to one of three texts, and the test checks
 * over real HTTP that error answers echo client values and fixed messages byte for byte. Service
 * writes the settings file, launches the process with the connection strings in its environment,
 * and sends authorized JSON posts. Member reads a string out of a JSON answer by a dotted path,
 * and Envelope builds the exact error text expected. Each round creates a schema and an entity
 * definition, then drives four refusals through them.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/test_client.hpp"
#include "platform/json/reader.hpp"

// The texts of error answers over real HTTP, from the service binary whose
// database and Basic passwords are texts that error answers hold anyway: a
// single letter, a common word, and the very guess a payload carries. Every
// fixed text and every echoed value comes back as it is.
namespace quorvex::api {
namespace {

using http::testing::ClientResponse;
using http::testing::Exchange;
using http::testing::RawRequest;
using test_support::Child;
using test_support::Installation;

// The Basic user name is written both into the settings file and into the Authorization header, so
// the two always agree.
constexpr std::string_view kUser = "keeper";

// Standard Base64 with padding. Each byte adds eight bits, and six-bit groups are taken from the
// top. For "M" (77): the first group is 77>>2 = 19, giving 'T'. The two bits left over become
// (77<<4)&63 = 16, giving 'Q'. Padding to a multiple of four then gives "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : bytes) {
    // Only the lowest count bits are ever read, so bits that shift past the top of the unsigned do
    // not matter.
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // The two or four leftover bits are shifted left, so the last six-bit group is filled with
  // zeros.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The service over `main` and `replica`, with Basic authentication whose
// password is `basic_password`; stopped with SIGTERM at the end.
class Service {
 public:
  // The header line is built once, from user:password. The settings file must exist before the
  // process starts, which is why the child is held in an optional and emplaced only after the file
  // is written.
  Service(const std::string& main, const std::string& replica,
          const std::string& basic_password)
      : authorization_("Authorization: Basic " +
                       Base64(std::string(kUser) + ":" + basic_password) +
                       "\r\n") {
    install_.WriteFile("appsettings.json",
                       R"({"Logging":{"MinimumLevel":{"Default":"Warning"},)"
                       R"("Sinks":[{"Name":"Console"}]},)"
                       R"("Authentication":{"Basic":{"Username":")" +
                           std::string(kUser) + R"(","Password":")" +
                           basic_password + R"("}}})");
    // The connection strings travel in the environment, while the Basic credentials come from the
    // settings file.
    child_.emplace(install_.executable(), std::vector<std::string>{},
                   std::vector<std::pair<std::string, std::string>>{
                       {"ConnectionStrings__MainConnection", main},
                       {"ConnectionStrings__ReplicaConnection", replica}});
    // ListeningPort gives no value when the process never listens. The process output then goes
    // into the exception, so the failure shows why.
    const auto port = test_support::ListeningPort(*child_);
    if (!port) {
      throw std::runtime_error("the service did not start: " + child_->out());
    }
    port_ = *port;
  }
  // Stops the process with SIGTERM and waits for it to exit, so no service outlives its round.
  ~Service() {
    child_->Signal(SIGTERM);
    child_->Wait();
  }
  // Not copyable, because each copy would signal and wait on the same process.
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Every post carries the Basic header and a JSON content type. A missing answer throws instead
  // of giving a response to assert on.
  ClientResponse Post(std::string_view target, std::string_view body) {
    std::optional<ClientResponse> answer = Exchange(
        port_, RawRequest("POST", target,
                          authorization_ + "Content-Type: application/json\r\n",
                          body));
    if (!answer) throw std::runtime_error("no answer");
    return std::move(*answer);
  }

 private:
  const std::string authorization_;
  Installation install_;
  std::optional<Child> child_;
  std::uint16_t port_ = 0;
};

// Follows a dotted path such as "schemas.0.id". A step that starts with a digit indexes an array,
// and at() throws when it is out of range. Any other step looks up an object member, and a missing
// member throws with the whole path. Every step must be non-empty, and the value at the end must
// be a string.
std::string Member(const std::string& body, std::string_view path) {
  const json::Value value = json::Parse(body);
  const json::Value* at = &value;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view step = rest.substr(0, dot);
    if (step.front() >= '0' && step.front() <= '9') {
      at = &at->as_array().at(std::stoul(std::string(step)));
    } else {
      at = at->Find(step);
    }
    if (at == nullptr)
      throw std::runtime_error("no member " + std::string(path));
    // After the last step, dot is npos, which empties rest and ends the loop.
    rest = dot == std::string_view::npos ? std::string_view()
                                         : rest.substr(dot + 1);
  }
  return at->as_string();
}

// The error answer with `details`, which hold nothing JSON escapes.
std::string Envelope(int code, const std::vector<std::string>& details) {
  // Only code 1000 carries the message "Invalid request". For example, Envelope(9999, {"a"}) gives
  // {"success":false,"error":{"code":9999,"message":"","details":[{"message":"a"}]}}.
  std::string out = R"({"success":false,"error":{"code":)" +
                    std::to_string(code) + R"(,"message":")" +
                    (code == 1000 ? "Invalid request" : "") +
                    R"(","details":[)";
  for (std::size_t i = 0; i < details.size(); ++i) {
    // A comma goes before every detail except the first.
    out += (i == 0 ? "" : ",") + std::string(R"({"message":")") + details[i] +
           R"("})";
  }
  return out + "]}}";
}

// The migrated database lives as long as the test, so all three rounds share it. Names and ids
// therefore carry the round number.
class ErrorTextsPgTest : public ::testing::Test {
 protected:
  infrastructure::repositories::testing::MigratedDatabase database_;
};

TEST_F(ErrorTextsPgTest, TextsComeBackIntactWhateverThePasswords) {
  // The guess a payload carries below, and one of the passwords.
  const std::string guess = "Pg-S3cret-2024";
  // A single letter, a common word, and the guess itself. Each one becomes the password of both
  // connection strings and of Basic authentication.
  const std::string passwords[] = {"x", "postgres", guess};
  int round = 0;
  for (const std::string& password : passwords) {
    SCOPED_TRACE("password " + password);
    ++round;
    // The test server trusts local clients, so the passwords only have to
    // be configured.
    Service service(database_.connection_string() + ";Password=" + password,
                    database_.connection_string() + ";Pwd=" + password,
                    password);
    // Round 1 gives xbox-postgres-1. The round number keeps the schema uri and the slug from
    // clashing with earlier rounds in the shared database, so each create answers 201.
    const std::string name = "xbox-postgres-" + std::to_string(round);
    // Members in the order the database keeps them, so the definition
    // comes back as sent.
    const std::string schema =
        R"({"$id":"https://example.test/)" + name +
        R"(","type":"object","required":["count"],)"
        R"("properties":{"name":{"type":"string"},"count":{"type":"integer"}}})";
    const std::string schema_body =
        R"({"schemas":[{"definition":)" + schema + "}]}";
    const ClientResponse created =
        service.Post("/api/v1/schema/create", schema_body);
    ASSERT_EQ(created.status, 201) << created.body;
    // The id of the first created schema, read from the creation answer, links the entity
    // definition to it.
    const std::string schema_id = Member(created.body, "schemas.0.id");

    const ClientResponse definition = service.Post(
        "/api/v1/entity-definition/create",
        R"({"entityDefinitions":[{"name":")" + name + R"(","slug":")" + name +
            R"(","schemaId":")" + schema_id +
            R"(","isActive":true,"keys":[],"filters":[],"entityReferences":[]}]})");
    ASSERT_EQ(definition.status, 201) << definition.body;

    // In round 1 the id ends in 11, so every round keeps the same length and gets a different id.
    const std::string id =
        "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f40" + std::to_string(10 + round);
    // The payload holds the password and the guess in several members. Its count is a string where
    // the schema requires an integer, so the create is refused.
    const std::string payload = R"({"name":"x postgres )" + password +
                                R"(","g1":"x","g2":")" + guess + R"(","g3":")" +
                                password + R"(","count":"x"})";
    const ClientResponse refused = service.Post(
        "/api/v1/" + name + "/create",
        R"({"entities":[{"id":")" + id + R"(","payload":)" + payload + "}]}");
    ASSERT_EQ(refused.status, 400) << refused.body;
    const json::Value answer = json::Parse(refused.body);
    const auto& details = answer.Find("error")->Find("details")->as_array();
    // The last two details echo the payload and the schema, and at least one detail comes before
    // them.
    ASSERT_GE(details.size(), 3u) << refused.body;
    const std::string prefix = "EntityId: " + id;
    EXPECT_EQ(details[details.size() - 2].Find("message")->as_string(),
              prefix + ", EntityMasterData: " + payload);
    EXPECT_EQ(details[details.size() - 1].Find("message")->as_string(),
              prefix + ", SchemaDefinition: " + schema);
    // No mask appears anywhere, because none of these texts reads as a configured connection
    // string. So nothing in the answer depends on whether a password was guessed right.
    EXPECT_EQ(refused.body.find("****"), std::string::npos) << refused.body;

    // Three more refusals. Posting the same schema body again repeats its uri, and an unknown slug
    // finds no definition. A 600-character $id is longer than the database column allows, so that
    // failure arrives as code 9999 with the database message and an empty StackTrace detail.
    const struct {
      const char* name;
      std::string target;
      std::string body;
      std::string answer;
    } cases[] = {
        {"same uri", "/api/v1/schema/create", schema_body,
         Envelope(1000, {"Schema with the same uri already exists."})},
        {"unknown slug", "/api/v1/nobody-x/create",
         R"({"entities":[{"payload":{"name":")" + password + R"("}}]})",
         Envelope(1000, {"NotFound. EntityDefinition not found."})},
        {"database failure", "/api/v1/schema/create",
         R"({"schemas":[{"definition":{"$id":"https://example.test/)" +
             std::string(600, 'x') + R"("}}]})",
         Envelope(9999, {"Message: 22001: value too long for type character "
                         "varying(500)",
                         "StackTrace: "})},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const ClientResponse answered = service.Post(c.target, c.body);
      // Each of these answers 400, the database failure included, and the whole body is compared.
      EXPECT_EQ(answered.status, 400);
      EXPECT_EQ(answered.body, c.answer);
    }
  }
}

}  // namespace
}  // namespace quorvex::api
