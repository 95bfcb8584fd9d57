/*
 * Exercises the API's routes end to end over loopback HTTP against a migrated database. Service
 * assembles the runtime, service provider, router, middleware pipeline and test server, and
 * records log events in a memory sink. Each test can then pick out the events of one request by
 * its correlation id. The suite fixture creates one schema, the definition "person" and one
 * instance once for all tests, and stores their ids in statics that later bodies and queries
 * reuse. Tests check status codes, exact error envelopes, binding events, media types, UUID query
 * forms and the throwing mode.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/apis/api_context.hpp"
#include "api/apis/apis.hpp"
#include "api/binding/binding_reporter.hpp"
#include "api/composition/service_provider.hpp"
#include "api/host/runtime.hpp"
#include "api/middlewares/middlewares.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/pipeline.hpp"
#include "platform/http/router.hpp"
#include "platform/http/test_client.hpp"
#include "platform/http/test_server.hpp"
#include "platform/json/reader.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/uuid/uuid.hpp"

// The twelve routes over real HTTP on loopback and the test server: status
// codes, error envelopes, binding failures and their events.
namespace quorvex::api {
namespace {

using http::testing::ClientResponse;
using http::testing::Exchange;
using http::testing::RawRequest;
using namespace std::chrono_literals;

// Serves both as the server's request body limit and as the length of the padding in the oversize
// case. Padding of this length plus its envelope is therefore always over the limit.
constexpr std::size_t kBodyLimit = 16 * 1024;

// One service over `connection`: the endpoints behind the request
// middlewares, without authentication, logging at Debug into a memory sink.
class Service {
 public:
  // Members initialise in declaration order: sink_, then logger_, then runtime_, then provider_.
  // The same connection string and logger are passed twice to the runtime, whose main() and
  // replica() both feed the provider.
  Service(const std::string& connection, bool throw_on_bad_request)
      : sink_(std::make_shared<logging::MemorySink>()),
        logger_(MakeLogger(sink_)),
        runtime_(connection, logger_, connection, logger_),
        provider_(runtime_.main(), runtime_.replica(), logger_) {
    // Result services log under "GeneralLogger", the category the error-envelope tests search. The
    // connection string is registered with the redactor, which ErrorEnvelopes checks by finding it
    // absent from a database failure's answer.
    extensions::ResultServices results{logger_.ForCategory("GeneralLogger"),
                                       {}};
    results.redactor.AddConnectionString(connection);
    // The context holds a raw pointer to provider_, so no request may outlive the Service. The
    // destructor stops the server before anything else is torn down.
    apis::MapApis(
        router_,
        std::make_shared<const apis::ApiContext>(apis::ApiContext{
            &provider_,
            binding::LogOrThrowExceptionHelper(logger_, throw_on_bad_request),
            std::move(results)}),
        false);
    // The middlewares are registered before Run installs the routing handler, so every routed
    // request passes through them.
    middlewares::UseMiddlewares(pipeline_, logger_);
    pipeline_.Run(http::RoutingHandler(router_));
    http::ServerOptions options;
    options.max_request_body_size = kBodyLimit;
    // The runtime is started before the server is built on its executor. server_ is an optional so
    // that its construction can wait until this point.
    runtime_.Start(2);
    server_.emplace(runtime_.executor(), pipeline_.AsHandler(), options,
                    logger_);
    // The port is read from the running server rather than fixed, and every Call connects to it.
    port_ = server_->port();
  }
  ~Service() {
    // The server is stopped, with 5s passed as its wait, before the runtime whose executor it runs
    // on.
    server_->Stop(5s);
    runtime_.Stop();
  }

  // Sends one raw request and returns its answer. The default extra header declares a JSON body;
  // callers pass other header lines, or an empty string, to test content-type handling.
  ClientResponse Call(std::string_view method, std::string_view target,
                      std::string_view body = {},
                      std::string_view extra =
                          "Content-Type: "
                          "application/json\r\n") {
    // Clearing first means Events sees only what was logged from this request onward.
    sink_->Clear();
    std::optional<ClientResponse> answer =
        Exchange(port_, RawRequest(method, target, extra, body));
    // A missing answer throws rather than yielding an empty response, so a dropped connection
    // fails the test loudly.
    if (!answer) throw std::runtime_error("no answer");
    return std::move(*answer);
  }

  // The events of `category` written for the request that got `answer`.
  std::vector<logging::LogEvent> Events(const ClientResponse& answer,
                                        std::string_view category) const {
    // Events are matched by their CorrelationId property against the answer's X-Correlation-ID
    // header. With no header, nothing matches and the result is empty.
    const std::string* id = answer.headers.Find("X-Correlation-ID");
    std::vector<logging::LogEvent> found;
    for (logging::LogEvent& event : sink_->events()) {
      const logging::Value* correlation = event.Find("CorrelationId");
      if (event.category == category && id && correlation &&
          correlation->if_string() && *correlation->if_string() == *id) {
        found.push_back(std::move(event));
      }
    }
    return found;
  }

  std::uint16_t port() const { return port_; }

 private:
  // Debug level lets the binding events, which BindingFailures expects at Debug, reach the sink.
  static logging::Logger MakeLogger(std::shared_ptr<logging::MemorySink> sink) {
    logging::LoggerOptions options;
    options.minimum_level = logging::Level::kDebug;
    options.caller_info = false;
    options.sinks.push_back(std::move(sink));
    return logging::Logger::Create(options);
  }

  std::shared_ptr<logging::MemorySink> sink_;
  logging::Logger logger_;
  Runtime runtime_;
  composition::ServiceProvider provider_;
  http::Router router_;
  http::Pipeline pipeline_;
  std::optional<http::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

// Walks a dot-separated path through the parsed body and returns the string found there. A step
// starting with a digit indexes an array; any other step names an object member. For example,
// "entities.0.id" finds "entities", then its first element, then that element's "id". A missing
// member throws with the whole path, and an index past the end throws from at().
std::string Member(const std::string& body, std::string_view pointer) {
  const json::Value value = json::Parse(body);
  const json::Value* at = &value;
  std::string_view rest = pointer;
  while (!rest.empty()) {
    const std::size_t dot = rest.find('.');
    const std::string_view step = rest.substr(0, dot);
    if (!step.empty() && step.front() >= '0' && step.front() <= '9') {
      at = &at->as_array().at(std::stoul(std::string(step)));
    } else {
      at = at->Find(step);
    }
    if (at == nullptr)
      throw std::runtime_error("no member " + std::string(pointer));
    // With no dot left, this was the last step and the walk ends.
    rest = dot == std::string_view::npos ? std::string_view()
                                         : rest.substr(dot + 1);
  }
  return at->as_string();
}

// A migrated database with one schema, the definition "person" (filter
// "name") and one instance, shared by the tests of the suite.
class EndpointsPgTest : public ::testing::Test {
 protected:
  // Runs once for the suite, and the raw heap objects live until TearDownTestSuite. The order
  // matters. The schema id must exist before DefinitionBody embeds it, and the slug "person" must
  // exist before its instance route answers. A failed ASSERT returns from here at once, leaving
  // the later ids empty.
  static void SetUpTestSuite() {
    database_ = new infrastructure::repositories::testing::MigratedDatabase();
    service_ = new Service(database_->connection_string(), false);
    const ClientResponse schema =
        service_->Call("POST", "/api/v1/schema/create", SchemaBody("person"));
    ASSERT_EQ(schema.status, 201) << schema.body;
    schema_id_ = Member(schema.body, "schemas.0.id");
    const ClientResponse definition = service_->Call(
        "POST", "/api/v1/entity-definition/create", DefinitionBody("person"));
    ASSERT_EQ(definition.status, 201) << definition.body;
    definition_id_ = Member(definition.body, "entityDefinitions.0.id");
    const ClientResponse instance =
        service_->Call("POST", "/api/v1/person/create",
                       R"({"entities":[{"payload":{"name":"Ada"}}]})");
    ASSERT_EQ(instance.status, 201) << instance.body;
    entity_id_ = Member(instance.body, "entities.0.id");
    // The version is kept for the export line and the versionId query cases.
    version_id_ = Member(instance.body, "entities.0.version");
  }
  static void TearDownTestSuite() {
    // The service is deleted before the database it was built over.
    delete service_;
    delete database_;
  }

  // Builds a create body whose one schema has an $id ending in `name`. ErrorEnvelopes passes 600
  // characters here to overflow the column.
  static std::string SchemaBody(std::string_view name) {
    return R"({"schemas":[{"definition":{"$id":"https://example.test/)" +
           std::string(name) +
           R"(","type":"object","properties":{"name":{"type":"string"}}}}]})";
  }
  // Builds a definition body that uses `slug` as both name and slug, is tied to schema_id_, and
  // carries one non-unique key and one filter, both on $.name. A non-empty id is written first, as
  // the update route needs.
  static std::string DefinitionBody(std::string_view slug,
                                    std::string_view id = "") {
    return R"({"entityDefinitions":[{)" +
           (id.empty() ? std::string()
                       : R"("id":")" + std::string(id) + R"(",)") +
           R"("name":")" + std::string(slug) + R"(","slug":")" +
           std::string(slug) + R"(","schemaId":")" + schema_id_ +
           R"(","isActive":true,)"
           R"("keys":[{"name":"name","propertyPaths":["$.name"],"unique":false}],)"
           R"("filters":[{"name":"name","propertyPath":"$.name"}],)"
           R"("entityReferences":[]}]})";
  }

  static infrastructure::repositories::testing::MigratedDatabase* database_;
  static Service* service_;
  static std::string schema_id_;
  static std::string definition_id_;
  static std::string entity_id_;
  static std::string version_id_;
};

infrastructure::repositories::testing::MigratedDatabase*
    EndpointsPgTest::database_ = nullptr;
Service* EndpointsPgTest::service_ = nullptr;
std::string EndpointsPgTest::schema_id_;
std::string EndpointsPgTest::definition_id_;
std::string EndpointsPgTest::entity_id_;
std::string EndpointsPgTest::version_id_;

TEST_F(EndpointsPgTest, StatusOfEveryRoute) {
  // A separate definition "pet" and one instance are made first, so the update cases act on rows
  // of their own and leave "person" as the suite set it up.
  const ClientResponse pet_definition = service_->Call(
      "POST", "/api/v1/entity-definition/create", DefinitionBody("pet"));
  ASSERT_EQ(pet_definition.status, 201) << pet_definition.body;
  const std::string pet_id =
      Member(pet_definition.body, "entityDefinitions.0.id");
  const ClientResponse pet =
      service_->Call("POST", "/api/v1/pet/create",
                     R"({"entities":[{"payload":{"name":"Rex"}}]})");
  ASSERT_EQ(pet.status, 201) << pet.body;
  const std::string pet_entity = Member(pet.body, "entities.0.id");
  // Each status is what the route answers. The person get by query gives 201, and
  // "/API/V1/person/GET/" still routes despite case and the trailing slash. Any segment after
  // "schema/" with a schemaId is served as a get by id.
  const struct {
    std::string method;
    std::string target;
    std::string body;
    int status;
  } cases[] = {
      {"POST", "/api/v1/schema/create", SchemaBody("status-table"), 201},
      {"POST", "/api/v1/schema/update",
       R"({"schemas":[{"id":")" + schema_id_ +
           R"(","definition":{"$id":"https://example.test/person","type":"object","properties":{"name":{"type":"string"}}}}]})",
       200},
      {"GET", "/api/v1/schema/anything?schemaId=" + schema_id_, "", 200},
      {"GET", "/api/v1/schema/get?schemaId=" + schema_id_, "", 200},
      {"POST", "/api/v1/schema/get", "{}", 200},
      {"POST", "/api/v1/entity-definition/update",
       DefinitionBody("pet", pet_id), 200},
      {"POST", "/api/v1/entity-definition/get", "{}", 200},
      {"POST", "/api/v1/pet/create",
       R"({"entities":[{"payload":{"name":"Rex"}}]})", 201},
      {"POST", "/api/v1/pet/update",
       R"({"entities":[{"id":")" + pet_entity +
           R"(","payload":{"name":"Rex"}}]})",
       201},
      {"GET", "/api/v1/person/get?masterDataId=" + entity_id_, "", 201},
      {"POST", "/API/V1/person/GET/", "{}", 200},
      {"POST", "/api/v1/person/export", "{}", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const ClientResponse answer = service_->Call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // A missing header compares as the empty string, so the expectation fails instead of
    // dereferencing null.
    EXPECT_EQ(answer.headers.Find("Content-Type")
                  ? *answer.headers.Find("Content-Type")
                  : "",
              "application/json; charset=utf-8");
    // A matching status alone is not enough: no case may carry a failed envelope.
    EXPECT_EQ(answer.body.find("\"success\":false"), std::string::npos)
        << answer.body;
  }
}

TEST_F(EndpointsPgTest, ResultBodies) {
  // The last segment "x" is arbitrary; the schemaId query selects the schema.
  const ClientResponse by_id =
      service_->Call("GET", "/api/v1/schema/x?schemaId=" + schema_id_);
  EXPECT_EQ(Member(by_id.body, "schemas.0.id"), schema_id_);

  // The export holds the instances the get selects, one JSON line each.
  const ClientResponse exported = service_->Call(
      "POST", "/api/v1/person/export",
      R"({"query":{"filter":{"field":"name","operator":"eq","value":"Ada"}}})");
  ASSERT_EQ(exported.status, 200) << exported.body;
  // The export's "data" member holds all lines as one string, so the expected text ends with the
  // newline after the only line.
  const std::string data = json::Parse(exported.body).Find("data")->as_string();
  EXPECT_EQ(data, R"({"id":")" + entity_id_ + R"(","version":")" + version_id_ +
                      R"(","payload":{"name":"Ada"}})" + "\n");

  // A "slug" member of the body has no effect: the route's slug counts.
  const ClientResponse slug_body =
      service_->Call("POST", "/api/v1/person/get", R"({"slug":"nobody"})");
  EXPECT_EQ(slug_body.status, 200) << slug_body.body;
}

// The definition cache loads a slug it has not seen in a scope of its own
// that carries the request's logging scope.
TEST_F(EndpointsPgTest, CacheLoadLogsUnderTheRequestsCorrelationId) {
  ASSERT_EQ(service_
                ->Call("POST", "/api/v1/entity-definition/create",
                       DefinitionBody("loaded"))
                .status,
            201);
  const ClientResponse created =
      service_->Call("POST", "/api/v1/loaded/create",
                     R"({"entities":[{"payload":{"name":"Loaded"}}]})");
  ASSERT_EQ(created.status, 201) << created.body;
  // The load is found under the create answer's correlation id, which is what shows the request's
  // scope reached it.
  const auto loaded = service_->Events(
      created, "Quorvex.Application.Services.EntityDefinitionService");
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded[0].message, "GetAsync");
}

TEST_F(EndpointsPgTest, ErrorEnvelopes) {
  // An empty entity list fails validation before any lookup.
  const ClientResponse validation =
      service_->Call("POST", "/api/v1/person/create", R"({"entities":[]})");
  EXPECT_EQ(validation.status, 400);
  EXPECT_EQ(
      validation.body,
      R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
      R"("details":[{"message":"Field: Entities, Message: Entities cannot be empty."}]}})");
  // Validation failures write no GeneralLogger event, unlike the business failure below, which
  // writes one error with its failure attached.
  EXPECT_TRUE(service_->Events(validation, "GeneralLogger").empty());

  // No definition has the slug "nobody", so the lookup fails with NotFound under the same code
  // 1000 envelope.
  const ClientResponse business = service_->Call(
      "POST", "/api/v1/nobody/create", R"({"entities":[{"payload":{}}]})");
  EXPECT_EQ(business.status, 400);
  EXPECT_EQ(
      business.body,
      R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
      R"("details":[{"message":"NotFound. EntityDefinition not found."}]}})");
  const auto logged = service_->Events(business, "GeneralLogger");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, logging::Level::kError);
  EXPECT_EQ(logged[0].message, "GetResultAsync");
  ASSERT_TRUE(logged[0].failure.has_value());

  // A failure of the database: code 9999 with the two prefixed details.
  const ClientResponse database = service_->Call(
      "POST", "/api/v1/schema/create", SchemaBody(std::string(600, 'x')));
  EXPECT_EQ(database.status, 400);
  EXPECT_EQ(
      database.body,
      R"({"success":false,"error":{"code":9999,"message":"",)"
      R"x("details":[{"message":"Message: 22001: value too long for type character varying(500)"},)x"
      R"({"message":"StackTrace: "}]}})");
  EXPECT_EQ(service_->Events(database, "GeneralLogger").size(), 1u);
  // The redactor set up in Service keeps the connection string out of the answer's details.
  EXPECT_EQ(database.body.find(database_->connection_string()),
            std::string::npos);
}

TEST_F(EndpointsPgTest, BindingFailures) {
  const std::string json = "Content-Type: application/json\r\n";
  // Each case expects an empty body and, unless event_id is 0, exactly one binding event with that
  // id. The ids in the table are 6 for an unsupported media type, 4 for a missing value, 3 for a
  // value that fails to bind and 2 for a body unreadable as JSON. An empty body counts as missing
  // even under text/plain, so presence is checked before media type. Two masterDataIds are joined
  // with a comma before binding. A bad versionId is refused with no binding event.
  const struct {
    std::string name;
    std::string method;
    std::string target;
    std::string extra;
    std::string body;
    int status;
    int event_id;  // 0: no event
    std::string message;
  } cases[] = {
      {"text/plain", "POST", "/api/v1/schema/create",
       "Content-Type: text/plain\r\n", "{}", 415, 6,
       R"(Expected a supported JSON media type but got "text/plain".)"},
      {"no content type", "POST", "/api/v1/schema/create", "", "{}", 415, 6,
       R"x(Expected a supported JSON media type but got "(none)".)x"},
      {"unknown charset", "POST", "/api/v1/schema/get",
       "Content-Type: application/json; charset=klingon\r\n", "{}", 415, 6,
       R"(Expected a supported JSON media type but got "application/json; charset=klingon".)"},
      {"empty body", "POST", "/api/v1/schema/create",
       "Content-Type: text/plain\r\nContent-Length: 0\r\n", "", 400, 4,
       R"(Required parameter "CreateSchemasCommand command" was not provided from body.)"},
      {"null body", "POST", "/api/v1/schema/create", json, "null", 400, 4,
       R"(Required parameter "CreateSchemasCommand command" was not provided from body.)"},
      {"broken body", "POST", "/api/v1/schema/create", json, "{", 400, 2,
       R"(Failed to read parameter "CreateSchemasCommand command" from the request body as JSON.)"},
      {"malformed optional uuid", "POST", "/api/v1/person/create", json,
       R"({"entities":[{"id":"x","payload":{}}]})", 400, 2,
       R"(Failed to read parameter "CreateEntityInstancesCommand command" from the request body as JSON.)"},
      {"export with a bad body", "POST", "/api/v1/person/export", json, "[1]",
       400, 2,
       R"(Failed to read parameter "ExportMasterDatasQuery query" from the request body as JSON.)"},
      {"no masterDataId", "GET", "/api/v1/person/get", "", "", 400, 4,
       R"(Required parameter "Guid masterDataId" was not provided from query string.)"},
      {"empty masterDataId", "GET", "/api/v1/person/get?masterDataId=", "", "",
       400, 4,
       R"(Required parameter "Guid masterDataId" was not provided from query string.)"},
      {"bad masterDataId", "GET", "/api/v1/person/get?masterDataId=abc", "", "",
       400, 3, R"(Failed to bind parameter "Guid masterDataId" from "abc".)"},
      {"two masterDataIds", "GET",
       "/api/v1/person/get?masterDataId=" + entity_id_ +
           "&masterDataId=" + entity_id_,
       "", "", 400, 3,
       R"(Failed to bind parameter "Guid masterDataId" from ")" + entity_id_ +
           "," + entity_id_ + R"(".)"},
      {"bad versionId", "GET",
       "/api/v1/person/get?masterDataId=" + entity_id_ + "&versionId=zz", "",
       "", 400, 0, ""},
      {"no schemaId", "GET", "/api/v1/schema/x", "", "", 400, 4,
       R"(Required parameter "Guid schemaId" was not provided from query string.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse answer =
        service_->Call(c.method, c.target, c.body, c.extra);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, "");
    // Matching by correlation id limits the search to this case's own request.
    const auto events = service_->Events(answer, binding::kBindingCategory);
    if (c.event_id == 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, logging::Level::kDebug);
    EXPECT_EQ(events[0].message, c.message);
    const logging::Value* id = events[0].Find("EventId");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->as_int(), c.event_id);
  }

  // Over the size limit the server refuses the body before binding.
  const ClientResponse too_large = service_->Call(
      "POST", "/api/v1/schema/create",
      R"({"schemas":[],"pad":")" + std::string(kBodyLimit, 'x') + R"("})");
  // The pad alone equals kBodyLimit, so the refusal happens whatever the envelope holds.
  EXPECT_EQ(too_large.status, 413);
}

TEST_F(EndpointsPgTest, AcceptedJsonMediaTypes) {
  // Media types match regardless of case and accept a charset parameter and a "+json" suffix.
  for (const std::string content_type :
       {"application/json", "application/json; charset=utf-8",
        "Application/JSON", "application/vnd.example+json"}) {
    SCOPED_TRACE(content_type);
    const ClientResponse answer =
        service_->Call("POST", "/api/v1/schema/get", "{}",
                       "Content-Type: " + content_type + "\r\n");
    EXPECT_EQ(answer.status, 200);
  }
  // The explicit length of 4 keeps the zero bytes that a plain literal would stop at, giving "{}"
  // as UTF-16LE for the charset below.
  const std::string utf16 = std::string("{\0}\0", 4);
  const ClientResponse answer =
      service_->Call("POST", "/api/v1/schema/get", utf16,
                     "Content-Type: application/json; charset=utf-16le\r\n");
  EXPECT_EQ(answer.status, 200);
}

TEST_F(EndpointsPgTest, QueryStringUuidForms) {
  std::string digits;
  // Dropping the hyphens turns the 36-character id into its 32 hex digits.
  for (char c : entity_id_) {
    if (c != '-') digits += c;
  }
  std::string upper = entity_id_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Builds {0x…,0x…,0x…,{0x…,…}} with %7B and %7D for the braces. The first 8 digits come first,
  // then two groups of 4, then the last 16 digits as eight bytes. The loop runs i = 16, 18, …, 30,
  // with no comma after the last byte.
  std::string constants = "%7B0x" + digits.substr(0, 8) + ",0x" +
                          digits.substr(8, 4) + ",0x" + digits.substr(12, 4) +
                          ",%7B";
  for (std::size_t i = 16; i < 32; i += 2) {
    constants += "0x" + digits.substr(i, 2) + (i < 30 ? "," : "");
  }
  constants += "%7D%7D";
  const struct {
    std::string query;
    std::size_t entities;
  } cases[] = {
      {"masterDataId=" + entity_id_, 1},
      {"masterDataId=" + digits, 1},
      {"masterDataId=" + upper, 1},
      {"masterDataId=%7B" + entity_id_ + "%7D", 1},
      {"masterDataId=(" + entity_id_ + ")", 1},
      {"masterDataId=" + constants, 1},
      {"MASTERDATAID=" + entity_id_, 1},
      {"masterDataId=" + entity_id_ + "&versionId=", 1},
      {"masterDataId=" + entity_id_ + "&versionId=" + version_id_, 1},
      {"masterDataId=" + entity_id_ +
           "&versionId=00000000-0000-0000-0000-000000000001",
       0},
  };
  // Every form, and the upper-case parameter name, selects the one stored instance. An empty
  // versionId is ignored, and the stored version matches. Another version still answers 201, but
  // with no entities.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientResponse answer =
        service_->Call("GET", "/api/v1/person/get?" + c.query);
    ASSERT_EQ(answer.status, 201) << answer.body;
    EXPECT_EQ(json::Parse(answer.body).Find("entities")->as_array().size(),
              c.entities);
  }
}

// An update reads no creation time back: the answer writes the unset one,
// for a stored id and for one that is not stored.
TEST_F(EndpointsPgTest, UpdateAnswersCarryTheUnsetCreationTime) {
  // A fresh NewV7 id is used for the never-stored case so that it matches no row.
  const auto schema_update = [](const std::string& id, std::string_view uri) {
    return R"({"schemas":[{"id":")" + id +
           R"(","definition":{"$id":"https://example.test/)" +
           std::string(uri) +
           R"(","type":"object","properties":{"name":{"type":"string"}}}}]})";
  };
  const struct {
    std::string target;
    std::string body;
    std::string pointer;
  } cases[] = {
      {"/api/v1/schema/update", schema_update(schema_id_, "person"),
       "schemas.0.createdAt"},
      {"/api/v1/schema/update",
       schema_update(Uuid::NewV7().ToString(), "never-stored"),
       "schemas.0.createdAt"},
      {"/api/v1/entity-definition/update",
       DefinitionBody("person", definition_id_),
       "entityDefinitions.0.createdAt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ClientResponse answer = service_->Call("POST", c.target, c.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // "0001-01-01T00:00:00Z" is the written form of an unset creation time.
    EXPECT_EQ(Member(answer.body, c.pointer), "0001-01-01T00:00:00Z");
  }
}

// A definition filter on a path that no key holds has no column and the
// type None: the condition fails on its type, naming the placeholder.
TEST_F(EndpointsPgTest, FilterWithoutAKeyPathFailsOnItsType) {
  const std::string body =
      R"({"entityDefinitions":[{"name":"unkeyed","slug":"unkeyed",)"
      R"("schemaId":")" +
      schema_id_ +
      R"(","isActive":true,"keys":[],)"
      R"("filters":[{"name":"name","propertyPath":"$.name"}]}]})";
  ASSERT_EQ(
      service_->Call("POST", "/api/v1/entity-definition/create", body).status,
      201);
  // The query filters on "name", the filter the definition declares, so the failure comes from the
  // filter having no key column rather than from an unknown field.
  const ClientResponse answer = service_->Call(
      "POST", "/api/v1/unkeyed/get",
      R"({"query":{"filter":{"field":"name","operator":"eq","value":"Ada"}}})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(
      answer.body,
      R"({"success":false,"error":{"code":9999,"message":"",)"
      R"("details":[{"message":"Message: Type None is not supported for field @name2."},)"
      R"({"message":"StackTrace: "}]}})");
}

// Every value at a key path is converted, not only the one stored: a value
// out of the integer range fails the instance wherever it stands.
TEST_F(EndpointsPgTest, EveryKeyValueIsConverted) {
  const ClientResponse schema = service_->Call(
      "POST", "/api/v1/schema/create",
      R"({"schemas":[{"definition":{"$id":"https://example.test/numbers",)"
      R"("type":"object","properties":{"nums":{"type":"array",)"
      R"("items":{"type":"integer"}}}}}]})");
  ASSERT_EQ(schema.status, 201) << schema.body;
  const ClientResponse definition = service_->Call(
      "POST", "/api/v1/entity-definition/create",
      R"({"entityDefinitions":[{"name":"numbers","slug":"numbers",)"
      R"("schemaId":")" +
          Member(schema.body, "schemas.0.id") +
          R"(","isActive":true,)"
          R"("keys":[{"name":"nums","propertyPaths":["$.nums"],"unique":false}],)"
          R"("filters":[]}]})");
  ASSERT_EQ(definition.status, 201) << definition.body;
  // 3000000000 is above the signed 32-bit maximum of 2147483647. Putting it last and then first
  // shows that no position escapes conversion.
  for (const char* nums : {"[1,3000000000]", "[3000000000,1]"}) {
    SCOPED_TRACE(nums);
    const ClientResponse answer = service_->Call(
        "POST", "/api/v1/numbers/create",
        std::string(R"({"entities":[{"payload":{"nums":)") + nums + "}}]}");
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find(R"({"success":false,"error":{"code":9999,)"),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("too large or too small for Int32."),
              std::string::npos)
        << answer.body;
  }
  // After both failures the get finds no instances, so a failed conversion stores nothing.
  const ClientResponse stored =
      service_->Call("POST", "/api/v1/numbers/get", "{}");
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_TRUE(json::Parse(stored.body).Find("entities")->as_array().empty());
}

// The "Development" web host: bad requests throw, the answer carries the
// event's text and no event is written.
TEST_F(EndpointsPgTest, BadRequestsThrowInDevelopment) {
  // A second service over the same database with throwing turned on. It is destroyed at the end of
  // this test, while the suite's service keeps running.
  Service development(database_->connection_string(), true);
  const struct {
    std::string target;
    std::string extra;
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {"/api/v1/person/get", "", "", 400,
       R"(Required parameter "Guid masterDataId" was not provided from query string.)"},
      {"/api/v1/person/export", "Content-Type: text/plain\r\n", "{}", 415,
       R"(Expected a supported JSON media type but got "text/plain".)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // An empty body means a GET with no query, so masterDataId is missing. Otherwise the request
    // is a POST declared as text/plain.
    const ClientResponse answer = development.Call(
        c.body.empty() ? "GET" : "POST", c.target, c.body, c.extra);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.text);
    EXPECT_TRUE(development.Events(answer, binding::kBindingCategory).empty());
  }
}

}  // namespace
}  // namespace quorvex::api
