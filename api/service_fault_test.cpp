/*
 * Builds the scaffolding for these tests and runs them: Shell runs bash commands through popen and
 * throws on a failed exit; OwnCluster uses it with the project's pg.sh functions to start, stop
 * and restart a private PostgreSQL cluster on a fixed port; Service installs and launches the
 * executable, keeps a thread draining its console into a buffer, and reads pool figures from
 * "/metrics" and the resident size from "/proc". Most tests run on a migrated database from the
 * fixture, create the "item" definition first, and end by checking that the pool is back to idle
 * and "/health" still answers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/test_client.hpp"
#include "platform/testing/pg_database.hpp"

// The service binary under faults and load over real HTTP on loopback:
// PostgreSQL stopped and restarted under load, clients that go away
// mid-request, a thousand connections at once, hostile bodies, and the
// resident size over a long run. Every wait is bounded.
namespace quorvex::api {
namespace {

using http::testing::ClientResponse;
using http::testing::RawRequest;
using http::testing::TestConnection;
using test_support::Child;
using test_support::Installation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Collects everything the command writes to its standard output in 512-byte reads; pclose gives
// the command's wait status, so any nonzero exit, or a shell that could not run it, throws with
// the command and its output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (::pclose(pipe) != 0) {
    throw std::runtime_error("command failed: " + command + "\n" + out);
  }
  return out;
}

// A throwaway PostgreSQL cluster of its own (scripts/lib/pg.sh), so that
// a test may stop and start it; removed on destruction.
class OwnCluster {
 public:
  // The echo prints the folder and port separated by a space; the text before the first space
  // becomes dir_ and the number after it port_.
  OwnCluster() {
    const std::string out =
        Shell(Script("velmora_pg_start_temp >&2; echo \"$VELMORA_PG_DIR "
                     "$VELMORA_PG_PORT\""));
    const std::size_t space = out.find(' ');
    dir_ = out.substr(0, space);
    port_ = std::stoi(out.substr(space + 1));
  }
  // A destructor that threw during unwinding would end the program, so a failed stop is swallowed.
  ~OwnCluster() {
    try {
      Shell("VELMORA_PG_DIR='" + dir_ + "' " + Script("velmora_pg_stop_temp"));
    } catch (const std::exception&) {
      // Nothing more can be done in a destructor; the folder is temporary.
    }
  }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  std::string connection_string() const {
    return "Host=127.0.0.1;Port=" + std::to_string(port_) +
           ";Username=postgres;Database=postgres";
  }
  // A fast stop: sessions are ended, everything committed is on disk.
  void Stop() const {
    // Fast mode ends sessions, and -w waits up to 60 s for the stop to finish, so the cluster is
    // down when this returns.
    Shell(Script("velmora_pg_as_server \"$VELMORA_PG_BIN/pg_ctl\" -D '" + dir_ +
                 "/data' -m fast -w -t 60 stop >/dev/null"));
  }
  void Start() const {
    // Restarts on the same port, passed with -o, so the connection string the running service
    // holds stays valid; -w makes it return only once startup has finished.
    Shell(Script("velmora_pg_as_server \"$VELMORA_PG_BIN/pg_ctl\" -D '" + dir_ +
                 "/data' -l '" + dir_ + "/server.log' -o '-p " +
                 std::to_string(port_) + "' -w -t 60 start >/dev/null"));
  }

 private:
  // With bash -c the argument after the command string becomes $0, so the pg.sh path is what gets
  // sourced before the body runs; set -euo pipefail makes any failing step fail the shell and
  // therefore Shell. The outer 2>&1 sends bash's error output into the pipe as well.
  static std::string Script(const std::string& body) {
    return "bash -c 'set -euo pipefail; source \"$0\"; " + Escaped(body) +
           "' '" VELMORA_SOURCE_DIR "/scripts/lib/pg.sh' 2>&1";
  }
  // Quotes for the single-quoted bash -c argument.
  static std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      // A quote cannot appear inside single quotes, so it becomes '\'' (close, escaped quote,
      // reopen); "a'b" becomes "a'\''b".
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out;
  }
  std::string dir_;
  int port_ = 0;
};

// The service executable started over `connection` with `env` added.
class Service {
 public:
  Service(const std::string& connection,
          std::vector<std::pair<std::string, std::string>> env = {}) {
    install_.WriteDefaultSettings();
    // The main connection string is appended last, after any entries the caller passed.
    env.emplace_back("ConnectionStrings__MainConnection", connection);
    child_.emplace(install_.executable(), std::vector<std::string>{}, env);
    // Without an announced port the constructor throws with the console output so far, and no
    // drain thread is started.
    const auto port = test_support::ListeningPort(*child_);
    if (!port) {
      throw std::runtime_error("the service did not start: " + child_->out());
    }
    port_ = *port;
    pid_ = InstalledPid();
    // The service logs every request to its console: a pipe nobody reads
    // would fill and block it.
    drain_ = std::thread([this] {
      // Each pass copies only new text and returns stopping_ as the predicate's answer; when
      // WaitUntil gives false the thread sleeps 10 ms and polls again, until the destructor sets
      // stopping_.
      while (!stopping_) {
        if (!child_->WaitUntil([this](const std::string& out) {
              std::lock_guard lock(output_mutex_);
              if (out.size() > output_.size()) {
                // The child's output only grows and output_ is its copied prefix, so appending
                // from offset output_.size() adds just the new part: with 120 bytes copied and 200
                // available, bytes 120 to 199 are added.
                output_.append(out, output_.size());
              }
              return stopping_.load();
            })) {
          std::this_thread::sleep_for(10ms);
        }
      }
    });
  }
  // The drain thread is joined before the signal so it no longer touches child_ while the process
  // ends; install_, declared first, is destroyed after child_, so the installation outlives the
  // process.
  ~Service() {
    stopping_ = true;
    drain_.join();
    child_->Signal(SIGTERM);
    child_->Wait();
  }

  std::uint16_t port() const { return port_; }

  // The standard output so far (a second behind at most).
  std::string Output() const {
    std::lock_guard lock(output_mutex_);
    return output_;
  }

  // One request on a fresh connection; status 0 when no answer came.
  ClientResponse Call(std::string_view method, std::string_view target,
                      std::string_view body = {}) const {
    TestConnection connection(port_);
    connection.Send(Request(method, target, body));
    std::optional<ClientResponse> answer = connection.Read(30s);
    return answer ? std::move(*answer) : ClientResponse{};
  }

  static std::string Request(std::string_view method, std::string_view target,
                             std::string_view body = {}) {
    // A Content-Type header is sent only when there is a body.
    return RawRequest(method, target,
                      body.empty() ? "" : "Content-Type: application/json\r\n",
                      body);
  }

  // The figure of `state` ("idle", "used") of the main pool, or the waiting
  // callers for "pending", from "/metrics".
  int PoolFigure(const std::string& state) const {
    const std::string body = Call("GET", "/metrics").body;
    // Braces are escaped because they are regex quantifiers; for "used", a line such as
    // db_client_connections_usage{pool_name="main",state="used"} 3 gives 3. A missing line gives
    // -1, which PoolBackToIdle treats as not idle.
    const std::string pattern =
        state == "pending"
            ? R"(db_client_connections_pending_requests\{pool_name="main"\} (\d+))"
            : R"(db_client_connections_usage\{pool_name="main",state=")" +
                  state + R"("\} (\d+))";
    std::smatch match;
    if (!std::regex_search(body, match, std::regex(pattern))) return -1;
    return std::stoi(match[1]);
  }

  // Waits (at most 20 s) until the main pool has no connection in use and
  // no caller waiting.
  bool PoolBackToIdle() const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The two figures come from two separate "/metrics" calls, so each is read at its own
      // moment.
      if (PoolFigure("used") == 0 && PoolFigure("pending") == 0) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Resident set size in KiB.
  long ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // substr(6) drops "VmRSS:"; stol skips the blanks and stops at the unit, so "VmRSS:    52340
      // kB" gives 52340. The result is -1 when the file or the line is missing.
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }

 private:
  // The child's process id, from the "/proc" entries whose parent is us and
  // whose executable is the installed copy.
  pid_t InstalledPid() const {
    // Only entries named all in digits are processes; a link that cannot be read, as for another
    // user's process or one already gone, sets ec and is skipped. The first process whose
    // executable path equals the installed one is returned.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
      if (!ec && exe == install_.executable()) return std::stoi(name);
    }
    throw std::runtime_error("the service's process was not found");
  }

  Installation install_;
  std::optional<Child> child_;
  std::uint16_t port_ = 0;
  pid_t pid_ = 0;
  // Set by the destructor on the test thread and read on the drain thread, hence atomic.
  std::atomic<bool> stopping_ = false;
  // Mutable so the const Output can lock it; it guards output_ between the drain thread and
  // readers.
  mutable std::mutex output_mutex_;
  std::string output_;
  std::thread drain_;
};

// Both properties are required strings, matching the keys and the filter CreateDefinition declares
// on them.
constexpr std::string_view kSchema =
    R"({"schemas":[{"definition":{"$id":"https://fault.test/item","type":"object",)"
    R"("properties":{"code":{"type":"string"},"region":{"type":"string"}},)"
    R"("required":["code","region"]}}]})";

// A schema and the definition "item" with a unique key on "code" and a
// filter on it.
void CreateDefinition(const Service& service) {
  const ClientResponse schema =
      service.Call("POST", "/api/v1/schema/create", kSchema);
  ASSERT_EQ(schema.status, 201) << schema.body;
  // The first "id" in the answer is the schema's; 36 characters after the six-character prefix
  // "id":" cover a hyphenated UUID.
  const std::size_t at = schema.body.find("\"id\":\"");
  ASSERT_NE(at, std::string::npos);
  const std::string schema_id = schema.body.substr(at + 6, 36);
  // The unique key on "code" is why the tests build a distinct code for each create they expect to
  // store.
  const ClientResponse definition = service.Call(
      "POST", "/api/v1/entity-definition/create",
      R"({"entityDefinitions":[{"name":"item","slug":"item","schemaId":")" +
          schema_id +
          R"(","isActive":true,"keys":[{"name":"code","propertyPaths":["$.code"],"unique":true},)"
          R"({"name":"region","propertyPaths":["$.region"],"unique":false}],)"
          R"("filters":[{"name":"code","propertyPath":"$.code"}],"entityReferences":[]}]})");
  ASSERT_EQ(definition.status, 201) << definition.body;
}

std::string CreateBody(const std::string& code) {
  return R"({"entities":[{"payload":{"code":")" + code +
         R"(","region":"eu"}}]})";
}

// The first "id" of an answer's body.
std::string FirstId(const std::string& body) {
  const std::size_t at = body.find("\"id\":\"");
  // Empty when the body has no id, so a failed create yields an empty entry rather than a throw.
  return at == std::string::npos ? "" : body.substr(at + 6, 36);
}

// Sockets for many connections in one process.
void RaiseOpenFileLimit() {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Root may also raise a low hard limit; anyone else gets what it allows.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096) {
    rlimit raised{4096, 4096};
    // When raising the hard limit fails, limit keeps the values read, and the soft limit is then
    // lifted to that old hard limit.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  // The service is started after this call and inherits the raised limit, since resource limits
  // pass to child processes; 4096 leaves room for the thousand sockets on each side.
  ASSERT_GE(limit.rlim_cur, 4096u) << "the hard limit of open files is low";
}

// Four keep-alive clients create items while the private cluster runs, goes down for two seconds
// and comes back; answers are sorted by phase, and afterwards every acknowledged id is looked up
// in the payload table.
TEST(ServiceFaultTest, PostgresStoppedAndRestartedUnderLoad) {
  OwnCluster cluster;
  Service service(cluster.connection_string(),
                  {{"VELMORA_ENVIRONMENT", "Development"}});
  CreateDefinition(service);

  enum class Phase { kUp, kDown, kRestarted };
  std::atomic<Phase> phase = Phase::kUp;
  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<int> down_errors = 0;
  std::atomic<int> restarted_created = 0;
  std::atomic<int> unexpected = 0;
  std::atomic<int> unanswered = 0;
  std::string first_unexpected;

  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      int sequence = 0;
      std::unique_ptr<TestConnection> connection;
      while (!stop) {
        // The phase is read before sending, so a create counts toward recovery only if it was sent
        // after the restart, not merely answered after it.
        const Phase sent_in = phase;
        try {
          if (!connection)
            connection = std::make_unique<TestConnection>(service.port());
          connection->Send(
              Service::Request("POST", "/api/v1/item/create",
                               CreateBody("t" + std::to_string(t) + "-" +
                                          std::to_string(++sequence))));
        } catch (const std::exception&) {
          // A connection that fails to send or to answer is replaced on the next pass; the test
          // expects none, because every request must get some answer even while the database is
          // down.
          connection.reset();
          ++unanswered;
          continue;
        }
        std::optional<ClientResponse> answer = connection->Read(30s);
        if (!answer) {
          connection.reset();
          ++unanswered;
          continue;
        }
        // Every 201 records its id; these are later required to exist in the database, so an
        // acknowledged create lost by the fast stop would fail the test.
        if (answer->status == 201) {
          std::lock_guard lock(mutex);
          acknowledged.push_back(FirstId(answer->body));
          if (sent_in == Phase::kRestarted) ++restarted_created;
        } else if (answer->status >= 400 &&
                   answer->body.find("\"success\":false") !=
                       std::string::npos) {
          // The error envelope (a database failure is code 9999).
          if (phase == Phase::kDown) ++down_errors;
        } else {
          std::lock_guard lock(mutex);
          // Only the first unexpected answer is kept for the failure message; the counter still
          // counts every one.
          if (unexpected++ == 0) {
            first_unexpected = std::to_string(answer->status) + " " +
                               answer->body.substr(0, 300);
          }
        }
      }
    });
  }
  // One second of normal traffic, then two seconds down; the wait for 50 creates after the restart
  // is capped at 30 s.
  std::this_thread::sleep_for(1s);
  cluster.Stop();
  phase = Phase::kDown;
  std::this_thread::sleep_for(2s);
  cluster.Start();
  phase = Phase::kRestarted;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (restarted_created < 50 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  stop = true;
  for (std::thread& client : clients) client.join();

  EXPECT_GT(down_errors, 0) << "no error answer while PostgreSQL was down";
  EXPECT_GE(restarted_created, 50) << "the service did not recover";
  EXPECT_EQ(unexpected, 0) << first_unexpected;
  EXPECT_EQ(unanswered, 0);
  ASSERT_FALSE(acknowledged.empty());
  std::string list;
  for (const std::string& id : acknowledged) {
    // Builds a quoted SQL list such as 'a','b' from the ids.
    list += (list.empty() ? "'" : ",'") + id + "'";
  }
  testing::Session session(cluster.connection_string());
  // The payload table is named "entity_" followed by the definition id with its hyphens removed.
  const std::string table =
      "entity_" +
      std::regex_replace(session.Value("SELECT entity_definition_id FROM "
                                       "entity_definition WHERE slug = 'item'"),
                         std::regex("-"), "");
  // The number of distinct ids found must equal the number acknowledged: each 201 was committed,
  // and no two answers carried the same id.
  EXPECT_EQ(session.Value("SELECT count(DISTINCT entity_id) FROM " + table +
                          " WHERE entity_id IN (" + list + ")"),
            std::to_string(acknowledged.size()));
  EXPECT_TRUE(service.PoolBackToIdle());
  std::printf("[ figures  ] acknowledged creates: %zu, errors while down: %d\n",
              acknowledged.size(), down_errors.load());
}

class ServiceOnTestServerFaultTest : public ::testing::Test {
 protected:
  infrastructure::repositories::testing::MigratedDatabase database_;
};

// Each of 100 rounds opens three connections and drops them at scope end: a full 100-entity
// create, a create cut short and a read. Afterwards the pool must be idle and a new create must
// still succeed.
TEST_F(ServiceOnTestServerFaultTest, ClientsLeavingMidRequestLeakNoConnection) {
  Service service(database_.connection_string());
  CreateDefinition(service);
  std::string hundred = R"({"entities":[)";
  for (int i = 0; i < 100; ++i) {
    hundred += (i == 0 ? "" : ",") + std::string(R"({"payload":{"code":"h)") +
               std::to_string(i) + R"(","region":"eu"}})";
  }
  hundred += "]}";
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    {
      // The whole request, then gone before the answer.
      TestConnection connection(service.port());
      // Codes must differ per round for the unique key: round 3 turns "h7" into "r3-7".
      connection.Send(Service::Request(
          "POST", "/api/v1/item/create",
          std::regex_replace(hundred, std::regex("\"h"),
                             "\"r" + std::to_string(round) + "-")));
    }
    {
      // Gone halfway through the body.
      TestConnection connection(service.port());
      const std::string request =
          Service::Request("POST", "/api/v1/item/create", CreateBody("half"));
      // Ten bytes short of the declared length, so the service is still waiting for the body when
      // the client goes.
      connection.Send(request.substr(0, request.size() - 10));
    }
    {
      TestConnection connection(service.port());
      connection.Send(Service::Request(
          "GET",
          "/api/v1/item/"
          "get?masterDataId=00000000-0000-0000-0000-000000000001"));
    }
  }
  EXPECT_TRUE(service.PoolBackToIdle());
  EXPECT_EQ(
      service.Call("POST", "/api/v1/item/create", CreateBody("after")).status,
      201);
}

TEST_F(ServiceOnTestServerFaultTest, AThousandConnectionsExhaustNothing) {
  RaiseOpenFileLimit();
  Service service(database_.connection_string());
  CreateDefinition(service);
  const ClientResponse created =
      service.Call("POST", "/api/v1/item/create", CreateBody("shared"));
  ASSERT_EQ(created.status, 201);
  const std::string target =
      "/api/v1/item/get?masterDataId=" + FirstId(created.body);
  // Whatever this single read answers is what all thousand must answer.
  const int expected = service.Call("GET", target).status;
  ASSERT_TRUE(expected == 200 || expected == 201) << expected;

  std::vector<std::unique_ptr<TestConnection>> connections;
  // All connections are open before any request is sent, so the service holds a thousand at once.
  for (int i = 0; i < 1000; ++i) {
    connections.push_back(std::make_unique<TestConnection>(service.port()));
  }
  for (auto& connection : connections) {
    connection->Send(Service::Request("GET", target));
  }
  int answered = 0;
  for (auto& connection : connections) {
    // Answers are read in opening order, each within its own 60 s wait; a later connection's
    // answer may already be waiting when its turn comes.
    std::optional<ClientResponse> answer = connection->Read(60s);
    if (answer && answer->status == expected) ++answered;
  }
  EXPECT_EQ(answered, 1000);
  connections.clear();
  EXPECT_TRUE(service.PoolBackToIdle());
  EXPECT_LE(service.PoolFigure("idle"), 100);
  EXPECT_EQ(service.Call("GET", target).status, expected);
}

TEST_F(ServiceOnTestServerFaultTest, HostileBodiesGetTheirAnswers) {
  // The 1,000,000-byte body limit lets the 900,000-byte string through while the 1,100,000-byte
  // declaration below exceeds it; the 2 s header time-out keeps the stalled-header case short.
  Service service(database_.connection_string(),
                  {{"Server__MaxRequestBodySize", "1000000"},
                   {"Server__RequestHeadersTimeoutSeconds", "2"}});
  CreateDefinition(service);
  const std::string huge(900'000, 'x');
  // A hundred thousand nested arrays, which must be refused with 400.
  const std::string deep = std::string(R"({"entities":[{"payload":)") +
                           std::string(100'000, '[') +
                           std::string(100'000, ']') + "}]}";
  const struct {
    std::string name;
    std::string body;
    int status;
  } cases[] = {
      {"malformed JSON", R"({"entities":[{"payload":)", 400},
      {"deep nesting", deep, 400},
      {"huge string",
       R"({"entities":[{"payload":{"code":"huge","region":"eu","note":")" +
           huge + R"("}}]})",
       201},
      {"huge filter value",
       R"({"query":{"filter":{"field":"code","operator":"eq","value":")" +
           huge + R"("}}})",
       200},
      {"invalid UTF-8", CreateBody("\xff\xfe\xc3"), 400},
      {"overlong UTF-8", CreateBody("\xc0\xaf"), 400},
      {"lone surrogate escape", CreateBody("\\ud800"), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the filter case is a read; every other body goes to create.
    const bool get = c.name == "huge filter value";
    const ClientResponse answer = service.Call(
        "POST", get ? "/api/v1/item/get" : "/api/v1/item/create", c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body.substr(0, 300);
    // Health after each case shows the service survived it.
    EXPECT_EQ(service.Call("GET", "/health").status, 200);
  }
  {
    SCOPED_TRACE("over the limit");
    // The declared length alone decides; the rest of the body is never
    // read, so it is not sent.
    TestConnection connection(service.port());
    connection.Send(
        "POST /api/v1/item/create HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nContent-Length: 1100000\r\n\r\n" +
        std::string(64 * 1024, ' '));
    const std::optional<ClientResponse> answer = connection.Read(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 413);
  }
  {
    SCOPED_TRACE("slow body");
    TestConnection connection(service.port());
    const std::string request =
        Service::Request("POST", "/api/v1/item/create", CreateBody("slow"));
    // 16-byte pieces 20 ms apart: slow but steady, so the create must still be accepted.
    for (std::size_t at = 0; at < request.size(); at += 16) {
      connection.Send(request.substr(at, 16));
      std::this_thread::sleep_for(20ms);
    }
    const std::optional<ClientResponse> answer = connection.Read(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 201);
  }
  {
    SCOPED_TRACE("stalled header");
    TestConnection connection(service.port());
    // No blank line ends the header, so the 2 s header time-out must answer 408.
    connection.Send("GET /health HTTP/1.1\r\nHost: localhost\r\n");
    const std::optional<ClientResponse> answer = connection.Read(20s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 408);
  }
  EXPECT_TRUE(service.PoolBackToIdle());
  EXPECT_EQ(service.Call("GET", "/health").status, 200);
}

// Sends what it can of `raw`: a server that refuses a request closes while
// the rest is still on its way, and its answer is still there to be read.
void SendIgnoringClose(TestConnection& connection, std::string_view raw) {
  try {
    connection.Send(raw);
  } catch (const std::runtime_error&) {
  }
}

// One raw request on a fresh connection: its answer (status 0 when none
// came) and whether the service closed the connection after it.
std::pair<ClientResponse, bool> RawExchange(const Service& service,
                                            std::string_view raw) {
  TestConnection connection(service.port());
  SendIgnoringClose(connection, raw);
  std::optional<ClientResponse> answer = connection.Read(30s);
  // With no answer, closed is reported false whatever happened to the connection.
  if (!answer) return {ClientResponse{}, false};
  return {std::move(*answer), connection.ClosedByPeer()};
}

TEST_F(ServiceOnTestServerFaultTest,
       HostileFramingIsAnsweredAndTheServiceLives) {
  Service service(database_.connection_string());
  CreateDefinition(service);
  // Headers only, with chunked framing; each case appends its own chunk data, where "0\r\n" is the
  // last chunk and any trailer fields follow it.
  const auto chunked = [](std::string_view target) {
    return RawRequest("POST", target, "Transfer-Encoding: chunked\r\n");
  };
  // 65,534 bytes for a single trailer value or trailer name.
  const std::string long_text(65'534, 'a');
  std::string many_trailers;
  for (int i = 0; i < 1000; ++i) {
    // A thousand fields, each about 57 bytes with its name and its 50-byte value.
    many_trailers +=
        "X-T" + std::to_string(i) + ": " + std::string(50, 'v') + "\r\n";
  }
  const struct {
    std::string name;
    std::string raw;
    int status;
  } cases[] = {
      {"trailer value of 65,534 bytes, unknown path",
       chunked("/nope") + "0\r\nX-T: " + long_text + "\r\n\r\n", 400},
      {"trailer value of 65,534 bytes, health",
       chunked("/health") + "0\r\nX-T: " + long_text + "\r\n\r\n", 400},
      {"trailer value of 65,534 bytes, create",
       chunked("/api/v1/item/create") + "0\r\nX-T: " + long_text + "\r\n\r\n",
       400},
      {"trailer name of 65,534 bytes",
       chunked("/nope") + "0\r\n" + long_text + ": v\r\n\r\n", 400},
      {"1,000 trailer fields",
       chunked("/nope") + "0\r\n" + many_trailers + "\r\n", 400},
      {"gzip, chunked",
       RawRequest("POST", "/api/v1/item/create",
                  "Transfer-Encoding: gzip, chunked\r\n") +
           "0\r\n\r\n",
       501},
      {"identity with a length",
       RawRequest("POST", "/api/v1/item/create",
                  "Transfer-Encoding: identity\r\n", "{}"),
       400},
      {"target without a slash", RawRequest("POST", "api/v1/schema/get"), 400},
      {"target with a fragment", RawRequest("GET", "/health#x"), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [answer, closed] = RawExchange(service, c.raw);
    // Every framing case must be answered with its status and then have its connection closed.
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(closed);
    EXPECT_EQ(service.Call("GET", "/health").status, 200);
  }
  {
    SCOPED_TRACE("lower-case method");
    // A lower-case "post" is not a known method and must draw 405.
    const auto [answer, closed] = RawExchange(
        service,
        Service::Request("post", "/api/v1/schema/get", R"({"query":{}})"));
    EXPECT_EQ(answer.status, 405);
  }
  {
    SCOPED_TRACE("chunked, identity before a pipelined request");
    TestConnection connection(service.port());
    // The second request travels in the same send; the connection must close after the 400, so the
    // pipelined health request gets no answer of its own.
    connection.Send(RawRequest("POST", "/api/v1/item/create",
                               "Transfer-Encoding: chunked, identity\r\n") +
                    RawRequest("GET", "/health"));
    const std::optional<ClientResponse> answer = connection.Read(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 400);
    EXPECT_TRUE(connection.ClosedByPeer());
  }
  {
    SCOPED_TRACE("chunk extension of 2 MB");
    const long before = service.ResidentKiB();
    for (int i = 0; i < 3; ++i) {
      // A chunk size of 2 carrying a 2,000,000-byte extension, sent three times.
      const auto [answer, closed] = RawExchange(
          service, chunked("/nope") + "2;" + std::string(2'000'000, 'e') +
                       "\r\nab\r\n0\r\n\r\n");
      EXPECT_EQ(answer.status, 400);
      EXPECT_TRUE(closed);
    }
    const long after = service.ResidentKiB();
    std::printf("[ figures  ] resident before: %ld KiB, after: %ld KiB\n",
                before, after);
    // Buffered, the extensions alone would add 2 MB or more each.
    EXPECT_LT(after - before, 1024);
  }
  {
    SCOPED_TRACE("a field name holding NUL");
    const ClientResponse answer = service.Call(
        "POST", "/api/v1/item/get",
        R"({"query":{"filter":{"field":"x\u0000y","operator":"eq","value":"v"}}})");
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(
        answer.body.find(
            R"(Message: Field 'x\u0000y' not found in provided filters type)"),
        std::string::npos)
        << answer.body;
  }
  EXPECT_TRUE(service.PoolBackToIdle());
  EXPECT_EQ(service.Call("GET", "/health").status, 200);
}

TEST_F(ServiceOnTestServerFaultTest, ASlowBodyIsTimedOutByItsRate) {
  // A one-second grace period for the minimum body rate, so a body arriving at one byte a second
  // is cut off soon after it starts.
  Service service(
      database_.connection_string(),
      {{"Server__MinRequestBodyDataRate__GracePeriodSeconds", "1"}});
  TestConnection connection(service.port());
  // Declares 100 bytes of body but sends none yet.
  connection.Send(
      "POST /api/v1/item/create HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n");
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> answered = false;
  std::thread trickle([&] {
    // One byte a second: every read well within the per-read time-out.
    for (int i = 0; i < 20 && !answered; ++i) {
      try {
        connection.Send("{");
      } catch (const std::runtime_error&) {
        // A failed send means the service already closed the connection, so the thread ends.
        return;
      }
      // Sleeps in 100 ms steps so the thread stops within 100 ms of the answer.
      for (int t = 0; t < 10 && !answered; ++t)
        std::this_thread::sleep_for(100ms);
    }
  });
  const std::optional<ClientResponse> answer = connection.Read(20s);
  answered = true;
  trickle.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 408);
  // The grace period plus the second the first byte earned, with room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(service.Call("GET", "/health").status, 200);
}

// Covers clients that half-close after their request and a client that leaves while its insert
// waits on a table lock.
TEST_F(ServiceOnTestServerFaultTest,
       ClosingClientsLetTheirRequestsRunToTheEnd) {
  Service service(database_.connection_string());
  CreateDefinition(service);
  testing::Session session(database_.connection_string());
  const std::string table =
      "entity_" +
      std::regex_replace(session.Value("SELECT entity_definition_id FROM "
                                       "entity_definition WHERE slug = 'item'"),
                         std::regex("-"), "");
  // Counts stored rows by payload code, read straight from the database.
  const auto stored = [&](const std::string& code) {
    return session.Value("SELECT count(*) FROM " + table +
                         " WHERE payload->>'code' = '" + code + "'");
  };

  // A client that closes its sending side after the request gets the
  // answer, then the close.
  const struct {
    const char* method;
    const char* target;
    std::string body;
    int status;
  } half_closed[] = {
      {"GET", "/health", "", 200},
      {"GET", "/nope", "", 404},
      {"POST", "/api/v1/item/create", CreateBody("half-closed"), 201},
  };
  for (const auto& c : half_closed) {
    SCOPED_TRACE(c.target);
    TestConnection connection(service.port());
    connection.Send(Service::Request(c.method, c.target, c.body));
    // Closing the sending side marks the end of input; the service must still answer and then
    // close.
    connection.ShutdownSend();
    const std::optional<ClientResponse> answer = connection.Read(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(connection.ClosedByPeer());
  }
  EXPECT_EQ(stored("half-closed"), "1");

  // A client that leaves while its create waits for a lock on the payload
  // table: the create is stored once the lock goes.
  const std::size_t logged = service.Output().size();
  // An EXCLUSIVE table lock held in an open transaction blocks the service's insert into the
  // payload table until COMMIT.
  testing::Session locker(database_.connection_string());
  locker.Rows("BEGIN");
  locker.Rows("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
  {
    TestConnection connection(service.port());
    connection.Send(
        Service::Request("POST", "/api/v1/item/create", CreateBody("gone")));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // An ungranted row in pg_locks shows the insert is now waiting on the lock.
    while (session.Value("SELECT count(*) FROM pg_locks WHERE NOT granted") ==
               "0" &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    // The client's connection closes at the end of this scope, while the insert still waits.
    ASSERT_NE(session.Value("SELECT count(*) FROM pg_locks WHERE NOT granted"),
              "0");
  }
  // The service sees the close while the insert still waits.
  std::this_thread::sleep_for(500ms);
  locker.Rows("COMMIT");
  // One 20 s deadline covers both the wait for the row and the wait for the log line.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (stored("gone") != "1" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(stored("gone"), "1");
  std::string output;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only output logged after the lock was taken is examined, from the offset saved before it.
    output = service.Output().substr(logged);
    if (output.find("[KestrelTimeout]") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  // The client's close must appear as exactly one warning, naming the create's path, with no error
  // line.
  EXPECT_EQ(
      test_support::CountOf(output, "WRN | [KestrelTimeout] ConnectionId="), 1u)
      << output;
  EXPECT_TRUE(test_support::Has(
      output, " Path=/api/v1/item/create HeadersTimeout/KeepAliveTimeout"))
      << output;
  EXPECT_FALSE(test_support::Has(output, "ERR |")) << output;
  EXPECT_TRUE(service.PoolBackToIdle());
}

// Mixed requests on a few keep-alive connections: creates, both reads, a
// bad body and a miss.
void MixedRequests(const Service& service, int count, int& sequence) {
  // Client t takes every fourth index starting at t; i % 5 picks the request: 0 and 1 create, 2
  // filters on the code created at index i - 2, 3 reads an id of all zeros, 4 sends a cut-off
  // body. With base 0, index 7 filters on "m5".
  constexpr int kClients = 4;
  std::vector<std::thread> clients;
  const int base = sequence;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      TestConnection connection(service.port());
      for (int i = t; i < count; i += kClients) {
        const std::string code = "m" + std::to_string(base + i);
        std::string request;
        switch (i % 5) {
          case 0:
          case 1:
            request = Service::Request("POST", "/api/v1/item/create",
                                       CreateBody(code));
            break;
          case 2:
            request = Service::Request(
                "POST", "/api/v1/item/get",
                R"({"query":{"filter":{"field":"code","operator":"eq","value":"m)" +
                    std::to_string(base + i - 2) + R"("}}})");
            break;
          case 3:
            request = Service::Request(
                "GET",
                "/api/v1/item/get?masterDataId=00000000-0000-0000-0000-" +
                    std::string(12, '0'));
            break;
          default:
            request = Service::Request("POST", "/api/v1/item/create",
                                       R"({"entities":[)");
        }
        connection.Send(request);
        const std::optional<ClientResponse> answer = connection.Read(30s);
        // Only a missing answer or a 5xx counts as failure; the 4xx answers to the bad body and
        // the miss are accepted.
        if (!answer || answer->status >= 500) {
          ADD_FAILURE() << request.substr(0, 200) << " -> "
                        << (answer ? std::to_string(answer->status) + " " +
                                         answer->body.substr(0, 200)
                                   : "no answer");
          return;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // Advancing by count keeps the codes of a later call apart from this one's.
  sequence += count;
}

TEST_F(ServiceOnTestServerFaultTest, MemoryStaysFlatOverALongRun) {
  // The sanitizer's quarantine of freed blocks would grow resident memory
  // by itself; kept small, growth is the service's own.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // ASAN_OPTIONS is changed only around the launch so the child inherits it, then restored or
  // removed for this process.
  const std::string saved = asan == nullptr ? "" : asan;
  const std::string options =
      (saved.empty() ? "" : saved + ":") + "quarantine_size_mb=4";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  Service service(database_.connection_string());
  if (asan == nullptr) {
    ::unsetenv("ASAN_OPTIONS");
  } else {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  }
  CreateDefinition(service);
  constexpr int kWarmUp = 500;
  int sequence = 0;
  MixedRequests(service, kWarmUp, sequence);
  // Measured after the warm-up so start-up allocations and caches are not counted as growth.
  const long warm = service.ResidentKiB();
  MixedRequests(service, 10 * kWarmUp, sequence);
  const long after = service.ResidentKiB();
  std::printf(
      "[ figures  ] resident after %d requests: %ld KiB, after %d more: %ld "
      "KiB\n",
      kWarmUp, warm, 10 * kWarmUp, after);
  // A resident size of 60,000 KiB after the warm-up allows growth below 6,000 + 8,192 = 14,192
  // KiB.
  ASSERT_GT(warm, 0);
  // A leak of a few hundred bytes per request would pass 8 MiB here.
  EXPECT_LT(after - warm, warm / 10 + 8 * 1024);
  EXPECT_TRUE(service.PoolBackToIdle());
}

}  // namespace
}  // namespace quorvex::api
