/*
 * RunningService starts the executable with an empty settings file and the given environment,
 * waits for its listening port and sends raw HTTP requests. The suite's shared database and
 * service are created once in SetUpTestSuite, together with one schema that every definition built
 * by the helpers points at. Helpers build request bodies (Definition, Create, Define, SchemaBody,
 * Nested) and read answers by dotted path (At, Text, Code, FirstDetail). Direct SQL counts then
 * check what the store kept after each request. The connection-string tests start their own
 * databases and services so they can set the replica variables.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/test_client.hpp"
#include "platform/json/reader.hpp"

// The service binary over real HTTP against the test server: what a request
// leaves out is never stored as something else, what one write decides
// holds under concurrency, what was stored can be read back however deep,
// and the connection strings of the two databases fail only the work that
// needs them.
namespace quorvex::api {
namespace {

using http::testing::ClientResponse;
using http::testing::Exchange;
using http::testing::RawRequest;
using infrastructure::repositories::testing::MigratedDatabase;
using test_support::Child;
using test_support::Installation;

// The nil UUID, which updates must refuse as an id, and which also serves as a query id.
constexpr std::string_view kNilId = "00000000-0000-0000-0000-000000000000";

// The executable over the settings "{}" and `env`, on a free loopback port.
class RunningService {
 public:
  // Starting in the constructor means a failed start throws with the child's output in the
  // message. The destructor stops a started child with SIGTERM and waits for it.
  explicit RunningService(
      const std::vector<std::pair<std::string, std::string>>& env) {
    install_.WriteFile("appsettings.json", "{}");
    child_.emplace(install_.executable(), std::vector<std::string>{}, env);
    const auto port = test_support::ListeningPort(*child_);
    // When no port is found, Wait collects the child's stderr for the message.
    if (!port) {
      throw std::runtime_error("the service did not start: " + child_->out() +
                               child_->Wait().err);
    }
    port_ = *port;
  }
  ~RunningService() {
    child_->Signal(SIGTERM);
    child_->Wait();
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  // A Content-Type header is sent only with a non-empty body. A request with no answer throws
  // instead of giving an empty response.
  ClientResponse Call(std::string_view method, std::string_view target,
                      std::string_view body = {}) const {
    std::optional<ClientResponse> answer = Exchange(
        port_,
        RawRequest(method, target,
                   body.empty() ? "" : "Content-Type: application/json\r\n",
                   body));
    if (!answer) throw std::runtime_error("no answer");
    return std::move(*answer);
  }

 private:
  Installation install_;
  std::optional<Child> child_;
  std::uint16_t port_ = 0;
};

// Answers may nest deeper than the reader's default allows.
json::Value Parsed(const std::string& body) {
  // The limit is raised so the deep-payload test can parse what the service sends back.
  json::ReadOptions options;
  options.max_depth = 1024;
  return json::Parse(body, options);
}

// The member at `path` ("entities.0.id"); throws when there is none.
const json::Value& At(const json::Value& value, std::string_view path) {
  const json::Value* at = &value;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string step(path.substr(0, dot));
    // A step starting with a digit indexes an array, and at() throws when it is out of range. Any
    // other step looks up an object member, with null for an absent one. "entities.0.id" walks
    // "entities", then element 0, then "id".
    if (!step.empty() && step.front() >= '0' && step.front() <= '9') {
      at = &at->as_array().at(std::stoul(step));
    } else {
      at = at->Find(step);
    }
    if (at == nullptr) throw std::runtime_error("no member " + step);
    // The last step has no dot, so the path becomes empty and the loop ends.
    path = dot == std::string_view::npos ? std::string_view()
                                         : path.substr(dot + 1);
  }
  return *at;
}

std::string Text(const std::string& body, std::string_view path) {
  return At(Parsed(body), path).as_string();
}

// A code that is not an integer answers -1, which matches no expected code.
std::int64_t Code(const ClientResponse& answer) {
  return At(Parsed(answer.body), "error.code")
      .as_number()
      .ToInt64()
      .value_or(-1);
}

std::string FirstDetail(const ClientResponse& answer) {
  return Text(answer.body, "error.details.0.message");
}

// A create body holding one schema whose definition has the given "$id" and type object.
std::string SchemaBody(std::string_view id) {
  return R"({"schemas":[{"definition":{"$id":")" + std::string(id) +
         R"(","type":"object"}}]})";
}

// {"a":{"a":...{}}} with `levels` objects.
std::string Nested(int levels) {
  // Each pass wraps one more object around the text: Nested(1) is {} and Nested(3) is
  // {"a":{"a":{}}}.
  std::string text = "{}";
  for (int i = 1; i < levels; ++i) text = R"({"a":)" + text + "}";
  return text;
}

// One migrated database with one schema accepting any object, and one
// service over it, shared by the tests of the suite.
class StoredDataPgTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so rows from every test stay in the shared database. The tests
  // therefore use distinct slugs and URIs and compare counts taken before and after.
  static void SetUpTestSuite() {
    database_ = new MigratedDatabase();
    service_ = new RunningService({{"ConnectionStrings__MainConnection",
                                    database_->connection_string()}});
    const ClientResponse schema =
        service_->Call("POST", "/api/v1/schema/create",
                       SchemaBody("https://example.test/any"));
    ASSERT_EQ(schema.status, 201) << schema.body;
    // The created schema's id, which every Definition element refers to.
    schema_id_ = Text(schema.body, "schemas.0.id");
  }
  static void TearDownTestSuite() {
    // The service is stopped before the database object is destroyed.
    delete service_;
    delete database_;
  }

  // A definition element: `members` goes first, then the schema and lists
  // unless `members` names them.
  static std::string Definition(
      const std::string& members,
      const std::string& lists = R"("keys":[],"filters":[])") {
    // Definition(R"("name":"x")") gives
    // {"name":"x","schemaId":"<id>","isActive":true,"keys":[],"filters":[]}. An empty `members`
    // leaves out the leading comma.
    return "{" + members + (members.empty() ? "" : ",") + R"("schemaId":")" +
           schema_id_ + R"(","isActive":true,)" + lists + "}";
  }
  static std::string Create(const std::string& element) {
    return R"({"entityDefinitions":[)" + element + "]}";
  }
  // Creates a definition named and routed `slug`; answers its id.
  static std::string Define(const std::string& slug,
                            const std::string& references = "[]") {
    // The slug serves as both name and route, so the definition's instances are reached under
    // /api/v1/ followed by the slug.
    const ClientResponse created = service_->Call(
        "POST", "/api/v1/entity-definition/create",
        Create(Definition(
            R"("name":")" + slug + R"(","slug":")" + slug + "\"",
            R"("keys":[],"filters":[],"entityReferences":)" + references)));
    EXPECT_EQ(created.status, 201) << created.body;
    // On a failed create, Text throws on the missing member, so the EXPECT above keeps the
    // answer's body in the report.
    return Text(created.body, "entityDefinitions.0.id");
  }
  static std::string Table(const std::string& definition_id) {
    // A definition's instances live in a table named entity_ followed by its id's 32 hex digits
    // without dashes, the form kEntityTables matches.
    std::string hex;
    for (char c : definition_id) {
      if (c != '-') hex += c;
    }
    return "entity_" + hex;
  }
  // Answers the single value of the query as text, so counts compare as strings such as "0".
  static std::string Count(const std::string& sql) {
    return database_->Value(sql);
  }

  static MigratedDatabase* database_;
  static RunningService* service_;
  static std::string schema_id_;
};

MigratedDatabase* StoredDataPgTest::database_ = nullptr;
RunningService* StoredDataPgTest::service_ = nullptr;
std::string StoredDataPgTest::schema_id_;

constexpr char kDefinitionRows[] = "SELECT count(*) FROM entity_definition";
constexpr char kReferenceRows[] =
    "SELECT count(*) FROM entity_definition_reference";
// Counts the per-definition instance tables by their name pattern.
constexpr char kEntityTables[] =
    "SELECT count(*) FROM pg_tables WHERE tablename ~ '^entity_[0-9a-f]{32}'";

// A text the request leaves out or sends as null is nothing: it reaches the
// NOT NULL column as NULL, the database refuses the whole batch, and
// nothing of it is stored.
TEST_F(StoredDataPgTest, AbsentOrNullTextsAreRefusedByTheStore) {
  // A definition for the reference cases to point at.
  const std::string target = Define("target");
  const std::string good = Definition(R"("name":"fine","slug":"fine")");
  // The reference element is left open, so each case can add or leave out propertyPath and close
  // it.
  const std::string reference_lists =
      R"("keys":[],"filters":[],"entityReferences":[{"entityDefinitionId":")" +
      target + "\"";
  const struct {
    std::string name;
    std::string body;
  } cases[] = {
      {"no name", Create(Definition(R"("slug":"noname")"))},
      {"null name", Create(Definition(R"("name":null,"slug":"nullname")"))},
      {"no slug", Create(Definition(R"("name":"noslug")"))},
      {"null slug", Create(Definition(R"("name":"nullslug","slug":null)"))},
      {"neither", Create(Definition(""))},
      {"null reference path",
       Create(Definition(R"("name":"refnull","slug":"refnull")",
                         reference_lists + R"(,"propertyPath":null}])"))},
      {"no reference path",
       Create(Definition(R"("name":"refnone","slug":"refnone")",
                         reference_lists + "}]"))},
      // A sound definition beside the refused one is not stored either.
      {"batch with one null slug",
       Create(good + "," + Definition(R"("name":"second","slug":null)"))},
  };
  // Counts taken before the cases; each refused request must leave all three unchanged.
  const std::string definitions = Count(kDefinitionRows);
  const std::string references = Count(kReferenceRows);
  const std::string tables = Count(kEntityTables);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse answer =
        service_->Call("POST", "/api/v1/entity-definition/create", c.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    // Code 9999 with the server's detail shows the request passed validation and the database
    // refused it.
    EXPECT_EQ(Code(answer), 9999);
    // The server's not-null violation.
    EXPECT_TRUE(FirstDetail(answer).starts_with("Message: 23502: "))
        << answer.body;
    EXPECT_EQ(Count(kDefinitionRows), definitions);
    EXPECT_EQ(Count(kReferenceRows), references);
    EXPECT_EQ(Count(kEntityTables), tables);
  }

  // An update to no name or slug leaves the stored row as it was.
  for (const std::string& members :
       {R"("id":")" + target + R"(","slug":"target")",
        R"("id":")" + target + R"(","name":"target","slug":null)"}) {
    SCOPED_TRACE(members);
    const ClientResponse answer =
        service_->Call("POST", "/api/v1/entity-definition/update",
                       Create(Definition(members)));
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(Code(answer), 9999);
    // The stored row keeps its name and slug; Rows joins the columns with '|'.
    EXPECT_EQ(database_->Rows("SELECT name, slug FROM entity_definition WHERE "
                              "entity_definition_id = '" +
                              target + "'"),
              (std::vector<std::string>{"target|target"}));
  }

  const ClientResponse doc = service_->Call("GET", "/doc");
  ASSERT_EQ(doc.status, 200);
  // No route in the API document has an empty path segment.
  EXPECT_EQ(doc.body.find("/api/v1//"), std::string::npos);
}

// A filter's texts may be null: stored as JSON null and answered as null.
TEST_F(StoredDataPgTest, NullFilterTextsAreAnsweredAsNull) {
  // Creates one filter with a null propertyPath and one with a null name and no propertyPath.
  const ClientResponse created = service_->Call(
      "POST", "/api/v1/entity-definition/create",
      Create(Definition(
          R"("name":"nullfilter","slug":"nullfilter")",
          R"("keys":[],"filters":[{"name":"f","propertyPath":null},{"name":null}])")));
  ASSERT_EQ(created.status, 201) << created.body;
  // A filter that left out propertyPath is answered with it as null.
  const std::string expected =
      R"("filters":[{"name":"f","propertyPath":null},{"name":null,"propertyPath":null}])";
  EXPECT_NE(created.body.find(expected), std::string::npos) << created.body;
  // Reading back through a slug filter checks the stored form, not only the create answer.
  const ClientResponse read = service_->Call(
      "POST", "/api/v1/entity-definition/get",
      R"({"query":{"filter":{"field":"slug","operator":"eq","value":"nullfilter"}}})");
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_NE(read.body.find(expected), std::string::npos) << read.body;
  // The definition still serves its instances.
  const ClientResponse instance =
      service_->Call("POST", "/api/v1/nullfilter/create",
                     R"({"entities":[{"payload":{"x":1}}]})");
  EXPECT_EQ(instance.status, 201) << instance.body;
}

// An update names the entities it changes: an element without an id, or
// with the all-zero id, is refused before anything of the batch is stored.
TEST_F(StoredDataPgTest, UpdateElementsWithoutAnIdAreRefused) {
  // The definition's instance table, for the row counts.
  const std::string table = Table(Define("updates"));
  const ClientResponse created =
      service_->Call("POST", "/api/v1/updates/create",
                     R"({"entities":[{"payload":{"n":1}}]})");
  ASSERT_EQ(created.status, 201) << created.body;
  // The created entity's id, used by the valid update and, in one case, as a version.
  const std::string id = Text(created.body, "entities.0.id");
  const std::string message =
      "Message: Id cannot be absent or all zeros in an update.";
  const struct {
    std::string name;
    std::string body;
    std::string field;
  } cases[] = {
      {"no id", R"({"entities":[{"payload":{"n":2}}]})", "Entities[0].Id"},
      {"null id", R"({"entities":[{"id":null,"payload":{"n":2}}]})",
       "Entities[0].Id"},
      {"empty id", R"({"entities":[{"id":"","payload":{"n":2}}]})",
       "Entities[0].Id"},
      {"all-zero id",
       R"({"entities":[{"id":")" + std::string(kNilId) +
           R"(","payload":{"n":2}}]})",
       "Entities[0].Id"},
      {"all-zero id with a version",
       R"({"entities":[{"id":")" + std::string(kNilId) + R"(","version":")" +
           id + R"(","payload":{"n":2}}]})",
       "Entities[0].Id"},
      {"second of two",
       R"({"entities":[{"id":")" + id +
           R"(","payload":{"n":2}},{"payload":{"n":3}}]})",
       "Entities[1].Id"},
  };
  const std::string rows = Count("SELECT count(*) FROM " + table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse answer =
        service_->Call("POST", "/api/v1/updates/update", c.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    // The whole body is compared: validation code 1000 with one detail naming the element's field,
    // such as Entities[1].Id for the second element.
    EXPECT_EQ(
        answer.body,
        R"({"success":false,"error":{"code":1000,"message":"Invalid request",)"
        R"("details":[{"message":"Field: )" +
            c.field + ", " + message + R"("}]}})");
    // In the last case the sound first element is not stored either.
    EXPECT_EQ(Count("SELECT count(*) FROM " + table), rows);
    // No row is ever stored under the nil id.
    EXPECT_EQ(Count("SELECT count(*) FROM " + table + " WHERE entity_id = '" +
                    std::string(kNilId) + "'"),
              "0");
  }
  // An element that names its entity is still stored as a new version.
  const ClientResponse named = service_->Call(
      "POST", "/api/v1/updates/update",
      R"({"entities":[{"id":")" + id + R"(","payload":{"n":4}}]})");
  // A sound update answers 201, like a create.
  EXPECT_EQ(named.status, 201) << named.body;
}

// Of concurrent creates of one "$id" exactly one is stored; every other
// answers the duplicate detail.
TEST_F(StoredDataPgTest, ConcurrentCreatesOfOneIdStoreOne) {
  // Rounds of 12 and 50 writers, each round with its own URI so the rounds do not collide.
  for (const int writers : {12, 50}) {
    SCOPED_TRACE(writers);
    const std::string uri =
        "https://example.test/race-" + std::to_string(writers);
    // Each thread counts itself in and yields until all have started, so the requests go out as
    // close together as the threads allow.
    std::atomic<int> ready{0};
    std::vector<std::optional<ClientResponse>> answers(writers);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (ready.load() < writers) std::this_thread::yield();
        // A thread whose call throws leaves its answer empty, which the ASSERT below then fails.
        try {
          answers[i] =
              service_->Call("POST", "/api/v1/schema/create", SchemaBody(uri));
        } catch (const std::exception&) {
          // Counted below as neither answer.
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    int stored = 0;
    int refused = 0;
    for (const auto& answer : answers) {
      ASSERT_TRUE(answer.has_value());
      if (answer->status == 201) {
        ++stored;
      } else if (answer->status == 400 && Code(*answer) == 1000 &&
                 FirstDetail(*answer) ==
                     "Schema with the same uri already exists.") {
        ++refused;
      } else {
        ADD_FAILURE() << answer->status << " " << answer->body;
      }
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(refused, writers - 1);
    // Exactly one row holds the URI.
    EXPECT_EQ(Count("SELECT count(*) FROM schema WHERE definition_id = '" +
                    uri + "'"),
              "1");
  }
}

// "$id"s are compared in one canonical form, in a batch as against the
// store: two that differ in the case of their path are two identifiers.
TEST_F(StoredDataPgTest, OneCanonicalFormInTheBatchAndInTheStore) {
  // Two "$id"s that differ only in the case of their path are both stored.
  const ClientResponse together = service_->Call(
      "POST", "/api/v1/schema/create",
      R"({"schemas":[{"definition":{"$id":"https://example.test/Case"}},)"
      R"({"definition":{"$id":"https://example.test/case"}}]})");
  EXPECT_EQ(together.status, 201) << together.body;
  // Case is ignored in the scheme and host, so this matches the stored …/Case and is refused as a
  // duplicate.
  const ClientResponse again = service_->Call(
      "POST", "/api/v1/schema/create",
      R"({"schemas":[{"definition":{"$id":"HTTPS://EXAMPLE.TEST/Case"}}]})");
  EXPECT_EQ(again.status, 400) << again.body;
  EXPECT_EQ(FirstDetail(again), "Schema with the same uri already exists.");
  // Two elements of one batch that agree in canonical form refuse the whole batch.
  const ClientResponse twice = service_->Call(
      "POST", "/api/v1/schema/create",
      R"({"schemas":[{"definition":{"$id":"https://example.test/twice"}},)"
      R"({"definition":{"$id":"HTTPS://Example.Test/twice"}}]})");
  EXPECT_EQ(twice.status, 400) << twice.body;
  // Neither element of the refused batch was stored.
  EXPECT_EQ(Count("SELECT count(*) FROM schema WHERE definition_id LIKE "
                  "'%example.test/twice'"),
            "0");
}

// A payload stored at the reader's depth limit, referenced through a chain
// of two definitions, is expanded by every reader of the referencing one.
TEST_F(StoredDataPgTest, DeepReferencedPayloadsAreReadBack) {
  // The chain runs top to middle to leaf, each definition referencing the next through $.ref.
  const std::string leaf = Define("leaf");
  const std::string middle =
      Define("middle", R"([{"entityDefinitionId":")" + leaf +
                           R"(","propertyPath":"$.ref"}])");
  Define("top", R"([{"entityDefinitionId":")" + middle +
                    R"(","propertyPath":"$.ref"}])");
  // The body's object, its "entities" array and the element take three of
  // the 64 levels.
  const ClientResponse deep =
      service_->Call("POST", "/api/v1/leaf/create",
                     R"({"entities":[{"payload":)" + Nested(61) + "}]}");
  // Nested(61) plus the three enclosing levels makes 64 and is stored. Nested(62) makes 65 and is
  // refused with 400.
  ASSERT_EQ(deep.status, 201) << deep.body;
  const ClientResponse too_deep =
      service_->Call("POST", "/api/v1/leaf/create",
                     R"({"entities":[{"payload":)" + Nested(62) + "}]}");
  EXPECT_EQ(too_deep.status, 400);
  // A reference carries the target entity's id and version as they were answered on create.
  auto reference = [](const std::string& answer) {
    return R"({"id":")" + Text(answer, "entities.0.id") + R"(","version":")" +
           Text(answer, "entities.0.version") + R"("})";
  };
  // Beside the reference, the middle payload carries its own nested object of 60 levels.
  const ClientResponse mid = service_->Call(
      "POST", "/api/v1/middle/create",
      R"({"entities":[{"payload":{"ref":)" + reference(deep.body) +
          R"(,"deep":)" + Nested(60) + "}}]}");
  ASSERT_EQ(mid.status, 201) << mid.body;
  const ClientResponse top = service_->Call(
      "POST", "/api/v1/top/create",
      R"({"entities":[{"payload":{"ref":)" + reference(mid.body) + "}}]}");
  ASSERT_EQ(top.status, 201) << top.body;
  const std::string top_id = Text(top.body, "entities.0.id");

  // The expected innermost payload, parsed the same way as the answers.
  const json::Value leaf_payload = Parsed(Nested(61));
  const struct {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    int status;
  } cases[] = {
      {"POST get", "POST", "/api/v1/top/get", "{}", 200},
      {"GET get", "GET", "/api/v1/top/get?masterDataId=" + top_id, "", 201},
      {"export", "POST", "/api/v1/top/export", "{}", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse answer = service_->Call(c.method, c.target, c.body);
    ASSERT_EQ(answer.status, c.status) << answer.body;
    const json::Value body = Parsed(answer.body);
    // Export holds the entity as JSON text in its "data" member, which is parsed again. The other
    // readers answer it under "entities".
    const json::Value entity = c.name == "export"
                                   ? Parsed(At(body, "data").as_string())
                                   : At(body, "entities.0");
    // Both references are expanded: the top's ref holds the middle entity, whose ref holds the
    // leaf entity with its stored payload.
    EXPECT_EQ(At(entity, "payload.ref.payload.ref.payload"), leaf_payload);
    EXPECT_EQ(At(entity, "payload.ref.payload.ref.id").as_string(),
              Text(deep.body, "entities.0.id"));
  }
}

// Connection strings of the two databases.
class ConnectionStringsPgTest : public ::testing::Test {
 protected:
  // Reads a variable the test run must set; an unset one throws and fails the test.
  static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
      throw std::runtime_error(std::string(name) + " unset");
    return value;
  }
};

// An empty replica string names no server: schema queries fail, even with
// libpq's environment pointing at a live server that holds schemas.
TEST_F(ConnectionStringsPgTest, EmptyReplicaStringNeverConnects) {
  // A writer with only the main connection stores a schema first, so the later service would show
  // it if it connected to that server.
  MigratedDatabase database;
  const std::string database_name = database.Value("SELECT current_database()");
  {
    RunningService writer(
        {{"ConnectionStrings__MainConnection", database.connection_string()}});
    ASSERT_EQ(writer
                  .Call("POST", "/api/v1/schema/create",
                        SchemaBody("https://example.test/visible"))
                  .status,
              201);
  }
  // The libpq PG variables point at the same server and database, and the empty replica string
  // must not fall back to them.
  RunningService service(
      {{"ConnectionStrings__MainConnection", database.connection_string()},
       {"ConnectionStrings__ReplicaConnection", ""},
       {"PGHOST", Env("VELMORA_TEST_PG_HOST")},
       {"PGPORT", Env("VELMORA_TEST_PG_PORT")},
       {"PGUSER", Env("VELMORA_TEST_PG_USER")},
       {"PGDATABASE", database_name}});
  for (const auto& [method, target, body] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/api/v1/schema/get", "{}"},
           {"GET", "/api/v1/schema/get?schemaId=" + std::string(kNilId), ""}}) {
    SCOPED_TRACE(method);
    const ClientResponse answer = service.Call(method, target, body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(Code(answer), 9999) << answer.body;
    EXPECT_EQ(FirstDetail(answer),
              "Message: The connection string names no database server (no "
              "Host).");
    // The stored schema does not appear in the answer.
    EXPECT_EQ(answer.body.find("example.test/visible"), std::string::npos);
  }
  // The main database is untouched by it.
  EXPECT_EQ(service.Call("POST", "/api/v1/entity-definition/get", "{}").status,
            200);
}

// A replica string that cannot be read fails only what needs the replica:
// the service starts, instance routes work, schema queries answer 9999 with
// the parser's message and the health report names the check Unhealthy.
TEST_F(ConnectionStringsPgTest, MalformedReplicaStringFailsOnlyItsWork) {
  MigratedDatabase database;
  // Bogus is an unknown key, so the replica string fails to parse while the main one is sound.
  RunningService service(
      {{"ConnectionStrings__MainConnection", database.connection_string()},
       {"ConnectionStrings__ReplicaConnection", "Host=127.0.0.1;Bogus=1"}});

  ASSERT_EQ(service
                .Call("POST", "/api/v1/schema/create",
                      SchemaBody("https://example.test/main"))
                .status,
            201);
  // The schema id is read straight from the database, since listing schemas goes through the
  // replica. json_build_object gives JSON text that Text can read.
  const std::string schema_id = Text(
      database.Value("SELECT json_build_object('id', schema_id)::text FROM "
                     "schema"),
      "id");
  const ClientResponse definition = service.Call(
      "POST", "/api/v1/entity-definition/create",
      R"({"entityDefinitions":[{"name":"item","slug":"item","schemaId":")" +
          schema_id + R"(","keys":[],"filters":[]}]})");
  ASSERT_EQ(definition.status, 201) << definition.body;
  const ClientResponse instance = service.Call(
      "POST", "/api/v1/item/create", R"({"entities":[{"payload":{"a":1}}]})");
  EXPECT_EQ(instance.status, 201) << instance.body;
  const ClientResponse instances =
      service.Call("POST", "/api/v1/item/get", "{}");
  EXPECT_EQ(instances.status, 200) << instances.body;

  // Schema queries use the replica and fail with the parser's message.
  const ClientResponse schemas =
      service.Call("POST", "/api/v1/schema/get", "{}");
  EXPECT_EQ(schemas.status, 400) << schemas.body;
  EXPECT_EQ(Code(schemas), 9999);
  EXPECT_TRUE(
      FirstDetail(schemas).starts_with("Message: Invalid connection string: "))
      << schemas.body;

  // The unhealthy replica check makes the whole report 503, while the main check stays Healthy.
  const ClientResponse health = service.Call("GET", "/health");
  EXPECT_EQ(health.status, 503) << health.body;
  const json::Value report = Parsed(health.body);
  const json::Value* replica = nullptr;
  const json::Value* main = nullptr;
  // Finds both checks by name in the report's entries.
  for (const json::Value& entry : At(report, "reports").as_array()) {
    const std::string& name = At(entry, "name").as_string();
    if (name == "PostgresqlReplica") replica = &entry;
    if (name == "PostgresqlMain") main = &entry;
  }
  ASSERT_NE(replica, nullptr) << health.body;
  ASSERT_NE(main, nullptr) << health.body;
  EXPECT_EQ(At(*replica, "status").as_string(), "Unhealthy");
  EXPECT_TRUE(At(*replica, "description")
                  .as_string()
                  .starts_with("Invalid connection string: "))
      << health.body;
  EXPECT_EQ(At(*main, "status").as_string(), "Healthy");
}

}  // namespace
}  // namespace quorvex::api
