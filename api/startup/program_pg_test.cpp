/*
 * Runs the installed executable against fresh PostgreSQL databases to check the migration path. It
 * covers which scripts run on a first and on a repeated run, what the console shows on success and
 * failure, and how the Development environment migrates and then goes on starting. It also checks
 * that the PostgreSQL log sink holds its line once the process has ended. Tables and Journal query
 * the database directly; Executed pulls the executed script names out of the console output.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/test_process.hpp"
#include "platform/testing/pg_database.hpp"

namespace quorvex::api {
namespace {

using test_support::Child;
using test_support::CountOf;
using test_support::Exit;
using test_support::Has;
using test_support::Installation;
using test_support::kStartLogLine;
using test_support::RunToEnd;

using quorvex::testing::FreshDatabase;
using quorvex::testing::Session;

// Table names in the public schema, sorted, for comparison with kTables.
std::vector<std::string> Tables(const FreshDatabase& db) {
  return Session(db.connection_string())
      .Column(
          "SELECT table_name FROM information_schema.tables WHERE "
          "table_schema = 'public' ORDER BY table_name");
}

// Script names in the migration journal, in the order they were recorded.
std::vector<std::string> Journal(const FreshDatabase& db) {
  return Session(db.connection_string())
      .Column(
          "SELECT scriptname FROM migration_version ORDER BY "
          "schemaversionsid");
}

// The "Script executed: " lines in order.
std::vector<std::string> Executed(const std::string& out) {
  std::vector<std::string> names;
  constexpr std::string_view kPrefix = "Script executed: ";
  // Each search restarts one past the last hit. A name runs to the next newline; if there is none,
  // npos minus start exceeds the string's length and substr takes the rest.
  for (auto at = out.find(kPrefix); at != std::string::npos;
       at = out.find(kPrefix, at + 1)) {
    const auto start = at + kPrefix.size();
    names.push_back(out.substr(start, out.find('\n', start) - start));
  }
  return names;
}

// The scripts in execution order: the three numbered scripts, then the four stored-procedure
// scripts. Only the first three are journaled, so the other four run on every migration.
const std::vector<std::string> kAllScripts = {
    "Quorvex.Migrations.00001_mdm_InitSchema.sql",
    "Quorvex.Migrations.00002_mdm_create_masterdatatable.sql",
    "Quorvex.Migrations.99999_data_TEST.sql",
    "Quorvex.Migrations.StoredProcedures.MasterDataCreate.sql",
    "Quorvex.Migrations.StoredProcedures.SchemaCreate.sql",
    "Quorvex.Migrations.StoredProcedures.SchemaDefinitionCreate.sql",
    "Quorvex.Migrations.StoredProcedures.schema_get.sql",
};
const std::vector<std::string> kTables = {"entity_definition",
                                          "entity_definition_reference",
                                          "migration_version", "schema"};

TEST(ProgramPgTest,
     MigrationFlagMigratesOnceAndRepeatsOnlyTheRunAlwaysScripts) {
  FreshDatabase db("velmora_api_test");
  Installation install;
  install.WriteDefaultSettings();
  // Files beside the executable are never loaded as migration modules.
  install.WriteFile("Extra.Migrations.dll", "SELECT 1;");
  // A module-like file in a modules directory beside the executable is ignored as well, so seven
  // scripts are still discovered.
  std::filesystem::create_directory(install.dir() / "modules");
  install.WriteFile("modules/Extra.Migrations.dll", "SELECT 1;");
  // The appended password must appear in the output only masked.
  const std::pair<std::string, std::string> env = {
      "ConnectionStrings__MainConnection",
      db.connection_string() + ";Password=secret"};

  // -m is the short form of the migration flag.
  Exit exit = RunToEnd(install.executable(), {"-m"}, {env});
  ASSERT_EQ(exit.code, 0) << exit.out << exit.err;
  const std::string& out = exit.out;
  EXPECT_TRUE(Has(
      out, std::string(50, '-') + "\nStarting database migration...\nDate: "))
      << out;
  EXPECT_TRUE(Has(out, "ConnectionString: ")) << out;
  EXPECT_TRUE(Has(out, "Password=****")) << out;
  EXPECT_FALSE(Has(out, "secret")) << out;
  // Seven scripts are discovered, and without --verbose no content is printed.
  EXPECT_EQ(CountOf(out, "Discovered scripts...\nScript Name: "), 7u) << out;
  EXPECT_EQ(CountOf(out, "Script Content: "), 0u);
  EXPECT_TRUE(Has(out, "Applying migrations...")) << out;
  EXPECT_EQ(Executed(out), kAllScripts) << out;
  EXPECT_TRUE(Has(out, "Database migration completed.")) << out;
  // "INF | …" is the console sink's rendering of the Information log line written after success.
  EXPECT_TRUE(Has(out, "INF | Database migration successful.")) << out;
  // The migration path ends before the host: no start log line.
  EXPECT_FALSE(Has(out, kStartLogLine)) << out;
  EXPECT_EQ(Tables(db), kTables);
  // Only the numbered scripts are journaled.
  EXPECT_EQ(Journal(db), std::vector<std::string>(kAllScripts.begin(),
                                                  kAllScripts.begin() + 3));

  // A second run with the long flags skips the journaled scripts and runs the four others again.
  // Verbose prints each script's content.
  exit = RunToEnd(install.executable(), {"--migration", "--verbose"}, {env});
  ASSERT_EQ(exit.code, 0) << exit.out << exit.err;
  EXPECT_EQ(CountOf(exit.out, "Discovered scripts..."), 7u);
  EXPECT_EQ(CountOf(exit.out, "Script Content: "), 7u);
  EXPECT_TRUE(
      Has(exit.out, "Script Content: CREATE TABLE IF NOT EXISTS \"schema\""))
      << exit.out;
  EXPECT_EQ(
      Executed(exit.out),
      std::vector<std::string>(kAllScripts.begin() + 3, kAllScripts.end()));
  // The repeat adds no journal rows and no tables.
  EXPECT_EQ(Journal(db).size(), 3u);
  EXPECT_EQ(Tables(db), kTables);
}

TEST(ProgramPgTest, FailedMigrationPrintsTheFailureAndExitsOne) {
  Installation install;
  install.WriteDefaultSettings();

  // Nothing listens on port 1: the connection fails, no script ran.
  Exit exit =
      RunToEnd(install.executable(), {"-m"},
               {{"ConnectionStrings__MainConnection",
                 "Host=127.0.0.1;Port=1;Username=postgres;Database=postgres"}});
  // A failed migration exits with 1.
  EXPECT_EQ(exit.code, 1);
  EXPECT_TRUE(
      Has(exit.out,
          "Database migration failed. See logs for details.\nError Message:\n"))
      << exit.out;
  EXPECT_TRUE(Has(exit.out, "Connection refused")) << exit.out;
  // The error script is empty, since the failure came before any script, hence the empty line
  // between the heading and the end.
  EXPECT_TRUE(Has(exit.out, "\nError Script:\n\n")) << exit.out;
  EXPECT_TRUE(Has(exit.out, "FTL | Database migration failed.")) << exit.out;
  EXPECT_TRUE(Executed(exit.out).empty());

  // Tables already there but no journal: the init script fails on the
  // second table, which has no IF NOT EXISTS.
  FreshDatabase db("velmora_api_test");
  const std::pair<std::string, std::string> env = {
      "ConnectionStrings__MainConnection", db.connection_string()};
  // A first successful run creates the tables. Dropping the journal then makes the next run start
  // again from the init script.
  ASSERT_EQ(RunToEnd(install.executable(), {"-m"}, {env}).code, 0);
  Session(db.connection_string()).Column("DROP TABLE migration_version");
  exit = RunToEnd(install.executable(), {"-m"}, {env});
  EXPECT_EQ(exit.code, 1);
  // 42P07 is PostgreSQL's duplicate-table code; the failing script is named under Error Script.
  EXPECT_TRUE(Has(
      exit.out,
      "Error Message:\n42P07: relation \"entity_definition\" already exists\n"
      "Error Script:\nQuorvex.Migrations.00001_mdm_InitSchema.sql\n"))
      << exit.out;
  // The failed init script leaves no journal row.
  EXPECT_TRUE(Journal(db).empty());
}

TEST(ProgramPgTest, DevelopmentEnvironmentMigratesAndGoesOnStarting) {
  struct Case {
    const char* environment;
    bool migrates;
  };
  // The environment name is compared case-sensitively, so only "Development" migrates.
  for (const Case c : {Case{"Development", true}, Case{"development", false}}) {
    SCOPED_TRACE(c.environment);
    FreshDatabase db("velmora_api_test");
    Installation install;
    install.WriteDefaultSettings();
    Child child(install.executable(), {},
                {{"ConnectionStrings__MainConnection", db.connection_string()},
                 {"VELMORA_ENVIRONMENT", c.environment}});
    // The start log line is written only on the way to the host, so waiting for it means start-up
    // finished before SIGTERM is sent.
    ASSERT_TRUE(child.WaitForOutput(kStartLogLine));
    child.Signal(SIGTERM);
    const Exit exit = child.Wait();
    EXPECT_EQ(exit.code, 0) << exit.out << exit.err;
    // Seven executed scripts and four tables after migrating, none otherwise.
    EXPECT_EQ(Executed(exit.out).size(), c.migrates ? 7u : 0u) << exit.out;
    EXPECT_EQ(Has(exit.out, "Database migration completed."), c.migrates)
        << exit.out;
    EXPECT_EQ(Tables(db).size(), c.migrates ? 4u : 0u);
  }
}

TEST(ProgramPgTest, PostgreSqlSinkHoldsEveryLineWhenTheProcessEnds) {
  FreshDatabase db("velmora_api_test");
  Installation install;
  // The period is far away: only the flush on the way out writes.
  install.WriteFile("appsettings.json", R"({"Logging": {"Sinks": [
      {"Name": "Console"},
      {"Name": "PostgreSql", "ConnectionString": ")" +
                                            db.connection_string() + R"(",
       "TableName": "service_logs", "PeriodSeconds": 3600}]}})");
  // Without the migration, the start text is the only line logged before the stop.
  Child child(install.executable(), {},
              {{"ConnectionStrings__MainConnection", db.connection_string()}});
  ASSERT_TRUE(child.WaitForOutput(kStartLogLine));
  child.Signal(SIGTERM);
  const Exit exit = child.Wait();
  ASSERT_EQ(exit.code, 0) << exit.out << exit.err;
  // An empty stderr shows no failure was reported on the way out.
  EXPECT_EQ(exit.err, "");
  // Rows joins columns with '|'. The category is empty for the root logger, hence the two bars.
  EXPECT_EQ(
      Session(db.connection_string())
          .Rows("SELECT level, category, message FROM service_logs"),
      std::vector<std::string>{"Information||Starting VelmoraApi Service."});
}

}  // namespace
}  // namespace quorvex::api
