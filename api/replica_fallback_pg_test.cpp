/*
 * Starts the installed service as a child process with an empty settings file and only environment
 * variables for its connection strings, once with the replica key missing and once with it set
 * empty, and drives it over HTTP on the port it prints. Each run checks the schema answer, that
 * the main connection string never shows in it, that the health report stays healthy without a
 * replica entry, and that SIGTERM ends the process with code 0.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "api/test_process.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/http/test_client.hpp"

namespace quorvex::api {
namespace {

using http::testing::Exchange;
using http::testing::RawRequest;
using test_support::Child;
using test_support::Has;
using test_support::Installation;

constexpr std::string_view kListening = "Kestrel listening on: http://";

// The schema query reads the replica: without the replica's key it reads
// the main database; with the key set empty it has no server and fails.
TEST(ReplicaFallbackPgTest, ReplicaFallsBackOnlyWhenItsKeyIsAbsent) {
  // One migrated database serves both cases; each case gets its own installation and its own
  // process.
  infrastructure::repositories::testing::MigratedDatabase database;
  const struct {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string schema_answer;
  } cases[] = {
      {"absent",
       {{"ConnectionStrings__MainConnection", database.connection_string()}},
       R"({"schemas":[],"success":true,)"},
      {"empty",
       {{"ConnectionStrings__MainConnection", database.connection_string()},
        {"ConnectionStrings__ReplicaConnection", ""}},
       R"({"success":false,"error":{"code":9999,"message":"",)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    install.WriteFile("appsettings.json", "{}");
    Child child(install.executable(), {}, c.env);
    // Ready only once a newline follows the listening text, so the port digits after it are
    // complete before they are parsed.
    ASSERT_TRUE(child.WaitUntil([](const std::string& out) {
      const std::size_t at = out.find(kListening);
      return at != std::string::npos && out.find('\n', at) != std::string::npos;
    })) << child.out()
        << child.Wait().err;
    const std::string& out = child.out();
    const std::size_t colon =
        out.find(':', out.find(kListening) + kListening.size());
    const auto port =
        static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1)));

    const auto schemas =
        Exchange(port, RawRequest("POST", "/api/v1/schema/get",
                                  "Content-Type: application/json\r\n", "{}"));
    ASSERT_TRUE(schemas);
    // Only the "absent" case may answer 200; the empty key yields the error envelope with status
    // 400.
    EXPECT_EQ(schemas->status, c.name == "absent" ? 200 : 400);
    EXPECT_TRUE(schemas->body.starts_with(c.schema_answer)) << schemas->body;
    EXPECT_FALSE(Has(schemas->body, database.connection_string()));

    const auto health = Exchange(port, RawRequest("GET", "/health"));
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_FALSE(Has(health->body, "PostgresqlReplica")) << health->body;
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait().code, 0);
  }
}

}  // namespace
}  // namespace quorvex::api
