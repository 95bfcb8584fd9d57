/*
 * Runs the migration against real databases. Logs captures every event of a verbose logger in a
 * MemorySink and renders each as "LEVEL message". The first test starts the real Migration twice
 * on one fresh database and checks discovery, console output, logging, the journal and the
 * resulting schema. The second checks that a refused connection becomes an unsuccessful result.
 * The last drives DatabaseUpgrader directly with FixedScripts to check ordering, statement
 * splitting and how a failing script is treated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "infrastructure/migration/migration.hpp"
#include "infrastructure/migration/migration_upgrader.hpp"
#include "platform/logging/memory_sink.hpp"
#include "platform/testing/pg_database.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

using quorvex::testing::FreshDatabase;
using quorvex::testing::Session;

struct Logs {
  std::shared_ptr<logging::MemorySink> sink =
      std::make_shared<logging::MemorySink>();
  // Level verbose keeps the debug events that the tests count, including the first "DBG Start".
  logging::Logger logger =
      logging::Logger::Create({.minimum_level = logging::Level::kVerbose,
                               .overrides = {},
                               .caller_info = true,
                               .sinks = {sink}});

  // "LEVEL message" of every event.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& e : sink->events()) {
      lines.push_back(std::string(logging::LevelCode(e.level)) + " " +
                      e.message);
    }
    return lines;
  }
};

// Expected discovery order: the three numbered run-once scripts, then the four StoredProcedures
// scripts of the run-always group.
const std::vector<std::string> kAllScripts = {
    "Quorvex.Migrations.00001_mdm_InitSchema.sql",
    "Quorvex.Migrations.00002_mdm_create_masterdatatable.sql",
    "Quorvex.Migrations.99999_data_TEST.sql",
    "Quorvex.Migrations.StoredProcedures.MasterDataCreate.sql",
    "Quorvex.Migrations.StoredProcedures.SchemaCreate.sql",
    "Quorvex.Migrations.StoredProcedures.SchemaDefinitionCreate.sql",
    "Quorvex.Migrations.StoredProcedures.schema_get.sql",
};

TEST(MigrationPgTest,
     FreshDatabaseGetsTheSchemaAndEveryScriptIsDiscoveredEachRun) {
  FreshDatabase db("velmora_migration_test");
  Session session(db.connection_string());
  Logs logs;
  // Both runs use one database: the first executes all seven scripts and the second only the four
  // run-always ones, because the three run-once scripts are journaled by then; both runs discover
  // all seven.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    logs.sink->Clear();
    std::ostringstream console;
    Migration migration(db.connection_string(), logs.logger, console);
    std::vector<std::string> discovered;
    migration.SubscribeDiscoveredScripts(
        [&](const Migration& sender, const DiscoveredScriptsEventArgs& args) {
          EXPECT_EQ(&sender, &migration);
          discovered.push_back(args.name);
          EXPECT_EQ(args.contents.find("\xEF\xBB\xBF"), std::string::npos);
        });
    const DatabaseUpgradeResult result = migration.Start();
    ASSERT_TRUE(result.successful) << result.error_message << console.str();
    EXPECT_EQ(result.error_message, "");
    EXPECT_EQ(result.error_script, "");
    EXPECT_EQ(discovered, kAllScripts);

    // first is the index of the first script expected to execute, 0 on run 0 and 3 on run 1, where
    // indexes 3 to 6 give four executed lines.
    const std::size_t first = run == 0 ? 0 : 3;
    std::vector<std::string> executed_lines;
    std::vector<std::string> expected_logs = {"DBG Start"};
    for (std::size_t i = first; i < kAllScripts.size(); ++i) {
      executed_lines.push_back("Script executed: " + kAllScripts[i]);
    }
    std::vector<std::string> printed;
    std::istringstream lines(console.str());
    // Only "Script executed: " lines are compared, so any other console output of the upgrader is
    // ignored.
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("Script executed: ")) printed.push_back(line);
    }
    EXPECT_EQ(printed, executed_lines);
    const auto log_lines = logs.Lines();
    ASSERT_FALSE(log_lines.empty());
    EXPECT_EQ(log_lines.front(), "DBG Start");
    std::size_t script_logs = 0;
    // Script events are picked out by template, because their messages hold the whole script
    // contents.
    for (const auto& e : logs.sink->events()) {
      if (e.message_template != "ScriptExecuted: {Name}; {Contents} ") continue;
      EXPECT_EQ(e.level, logging::Level::kDebug);
      EXPECT_EQ(e.category, "Quorvex.Infrastructure.Migrations.Migration");
      ++script_logs;
    }
    EXPECT_EQ(script_logs, kAllScripts.size() - first);
  }
  // After both runs the journal holds the three run-once scripts once each, in order, and none of
  // the run-always ones.
  EXPECT_EQ(
      session.Column(
          "SELECT scriptname FROM migration_version ORDER BY schemaversionsid"),
      std::vector<std::string>(kAllScripts.begin(), kAllScripts.begin() + 3));
  // The journal table's only constraint must be a primary key of exactly this name.
  EXPECT_EQ(session.Column("SELECT conname FROM pg_constraint WHERE conrelid = "
                           "'migration_version'::regclass"),
            std::vector<std::string>{"PK_migration_version_Id"});
  // The schema created by the scripts must give this table these columns and types, in order.
  EXPECT_EQ(
      session.Column("SELECT column_name || ' ' || data_type FROM "
                     "information_schema.columns "
                     "WHERE table_name = 'entity_definition_reference' ORDER "
                     "BY ordinal_position"),
      (std::vector<std::string>{"parent_entity_definition_id uuid",
                                "child_entity_definition_id uuid",
                                "property_path character varying",
                                "created_at timestamp with time zone",
                                "updated_at timestamp with time zone"}));
}

TEST(MigrationPgTest, ConnectionFailureIsAnUnsuccessfulResultWithoutScript) {
  Logs logs;
  std::ostringstream console;
  // Port 1 refuses the connection, so the log is "DBG Start" followed by the three error lines,
  // the last holding the empty script name.
  Migration migration(
      "Host=127.0.0.1;Port=1;Username=postgres;Database=postgres", logs.logger,
      console);
  const DatabaseUpgradeResult result = migration.Start();
  EXPECT_FALSE(result.successful);
  EXPECT_NE(result.error_message.find("Connection refused"), std::string::npos)
      << result.error_message;
  EXPECT_EQ(result.error_script, "");
  const auto lines = logs.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "ERR False");
  EXPECT_EQ(lines[2], "ERR " + result.error_message);
  EXPECT_EQ(lines[3], "ERR ");
}

// A provider returning a fixed list, so a test chooses script names, contents and options
// directly.
class FixedScripts : public ScriptProvider {
 public:
  explicit FixedScripts(std::vector<SqlScript> scripts)
      : scripts_(std::move(scripts)) {}
  std::vector<SqlScript> GetScripts() const override { return scripts_; }

 private:
  std::vector<SqlScript> scripts_;
};

// Runs one upgrade on db with the given scripts and the journal table Migration uses, collecting
// the name of each script reported as executed.
UpgradeOutcome Upgrade(const FreshDatabase& db, std::vector<SqlScript> scripts,
                       Logs& logs, std::vector<std::string>& executed) {
  std::vector<std::unique_ptr<ScriptProvider>> providers;
  providers.push_back(std::make_unique<FixedScripts>(std::move(scripts)));
  std::ostringstream console;
  DatabaseUpgrader upgrader(pg::ConnectionString::Parse(db.connection_string()),
                            std::move(providers), "migration_version",
                            logs.logger, console);
  upgrader.OnScriptExecuted(
      [&](const SqlScript& s) { executed.push_back(s.name); });
  return upgrader.PerformUpgrade();
}

// The scripts are passed out of order with groups 1, 2 and 3, so the group decides order before
// the name. a_fill fails on its second statement: its first insert stays (x = 1), its third never
// runs, it is not journaled, and the later run-always script is skipped.
TEST(MigrationPgTest, StatementsRunOneByOneAndAFailingScriptIsNotJournaled) {
  FreshDatabase db("velmora_migration_test");
  Session session(db.connection_string());
  Logs logs;
  // Semicolons inside the dollar-quoted bodies and inside the string literal must not split a
  // statement; f() returning 1 later shows the function was created whole.
  const SqlScript make_table{
      "z_make_table",
      "CREATE TABLE t (x int);\n"
      "CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $body$ BEGIN RETURN "
      "1; END; $body$;\n"
      "DO $$ BEGIN RAISE NOTICE 'made %; ok', 't'; END $$;",
      {ScriptType::kRunOnce, 1}};
  const SqlScript broken{
      "a_fill",
      "INSERT INTO t VALUES (1); INSERT INTO missing VALUES (1); "
      "INSERT INTO t VALUES (2);",
      {ScriptType::kRunOnce, 2}};
  const SqlScript always{
      "always", "INSERT INTO t VALUES (100);", {ScriptType::kRunAlways, 3}};

  std::vector<std::string> executed;
  UpgradeOutcome outcome =
      Upgrade(db, {always, broken, make_table}, logs, executed);
  EXPECT_FALSE(outcome.successful);
  EXPECT_EQ(outcome.error_script, "a_fill");
  EXPECT_EQ(outcome.error_message,
            "42P01: relation \"missing\" does not exist");
  // Run group before name; the failure stops everything after it.
  EXPECT_EQ(executed, std::vector<std::string>{"z_make_table"});
  EXPECT_EQ(session.Column("SELECT x FROM t ORDER BY x"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(session.Column("SELECT scriptname FROM migration_version"),
            std::vector<std::string>{"z_make_table"});
  bool notice_logged = false;
  // Server notices are expected in the log at information level, as "NOTICE: " followed by the
  // text.
  for (const auto& line : logs.Lines())
    notice_logged |= line == "INF NOTICE: made t; ok";
  EXPECT_TRUE(notice_logged);

  // In the second run a_fill is replaced by one that succeeds: z_make_table is journaled and
  // skipped, a_fill runs once and always runs again, so t holds 1, 2 and 100.
  executed.clear();
  const SqlScript fixed{
      "a_fill", "INSERT INTO t VALUES (2)", {ScriptType::kRunOnce, 2}};
  outcome = Upgrade(db, {make_table, fixed, always}, logs, executed);
  ASSERT_TRUE(outcome.successful) << outcome.error_message;
  EXPECT_EQ(executed, (std::vector<std::string>{"a_fill", "always"}));
  EXPECT_EQ(session.Column("SELECT x FROM t ORDER BY x"),
            (std::vector<std::string>{"1", "2", "100"}));
  EXPECT_EQ(session.Column("SELECT f()::text"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace quorvex::infrastructure::migrations
