/*
 * Runs a migration against PostgreSQL over a single session. It makes sure the journal table
 * exists, reads the journaled names into a set, merges every provider's scripts, sorts them by run
 * group and then by name, drops the run-once scripts already journaled, and executes the rest
 * statement by statement. A run-once script is journaled only after its last statement succeeds.
 * The name of the script in progress is kept outside the try block, so any exception can be
 * returned with it in the outcome.
 */
#include "infrastructure/migration/migration_upgrader.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "infrastructure/migration/migration_sql_splitter.hpp"
#include "platform/pg/oids.hpp"
#include "platform/pg/session.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

// Local time as a timestamp literal, to the microsecond.
std::string LocalTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Whole microseconds since the epoch, modulo one million, give the fraction of the current
  // second; for example, 5123456 µs gives 123456.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          now.time_since_epoch())
                          .count() %
                      1000000;
  std::tm local{};
  // localtime_r fills the caller's struct, so the shared static buffer of std::localtime is not
  // involved.
  localtime_r(&seconds, &local);
  char buffer[96];
  // With four-digit years the fields add up to a fixed 26 characters, well inside the buffer.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06lld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long long>(micros));
  return buffer;
}

// One statement with text parameters. The extended protocol refuses a text
// holding two statements, so every statement really is its own implicit
// transaction.
pg::Result Execute(pg::Session& session, const std::string& sql,
                   std::vector<pg::Oid> types = {},
                   std::vector<std::optional<std::string>> values = {}) {
  return session.Execute(pg::Query{sql, std::move(types), std::move(values)});
}

}  // namespace

DatabaseUpgrader::DatabaseUpgrader(
    pg::ConnectionString connection_string,
    std::vector<std::unique_ptr<ScriptProvider>> providers,
    std::string journal_table, logging::Logger logger, std::ostream& console)
    : connection_string_(std::move(connection_string)),
      providers_(std::move(providers)),
      journal_table_(std::move(journal_table)),
      logger_(std::move(logger)),
      console_(console) {}

std::vector<SqlScript> DatabaseUpgrader::GetDiscoveredScripts() const {
  std::vector<SqlScript> scripts;
  for (const auto& provider : providers_) {
    for (auto& script : provider->GetScripts())
      scripts.push_back(std::move(script));
  }
  return scripts;
}

UpgradeOutcome DatabaseUpgrader::PerformUpgrade() {
  using shared::infrastructure::database::QuoteIdentifier;
  const std::string journal = QuoteIdentifier(journal_table_);
  // Declared before the try so the catch can report it. It is set before a script starts and
  // cleared only after its handler returns, so it stays empty for failures outside any script.
  std::string running;
  try {
    console_ << "Migrating the database" << std::endl;
    pg::Session session(connection_string_);
    session.SetNoticeHandler([this](const pg::Notice& notice) {
      // An empty severity is logged as NOTICE.
      logger_.Information("{Severity}: {Message}",
                          notice.severity.empty() ? "NOTICE" : notice.severity,
                          notice.message);
    });

    console_ << "Looking for the migration journal" << std::endl;
    // The journal name is passed bare as a parameter because information_schema holds it unquoted;
    // the check matches a table of that name in any schema.
    const pg::Result exists =
        Execute(session,
                "SELECT 1 FROM information_schema.tables WHERE table_name = $1",
                {pg::oids::kVarchar}, {journal_table_});
    if (exists.RowCount() == 0) {
      console_ << "No migration journal yet: creating table " << journal
               << std::endl;
      Execute(session, "CREATE TABLE " + journal +
                           " (schemaversionsid serial NOT NULL, "
                           "scriptname character varying(255) NOT NULL, "
                           "applied timestamp without time zone NOT NULL, "
                           "CONSTRAINT " +
                           QuoteIdentifier("PK_" + journal_table_ + "_Id") +
                           " PRIMARY KEY (schemaversionsid))");
    }

    console_ << "Reading which scripts were applied before" << std::endl;
    std::set<std::string> applied;
    const pg::Result rows =
        Execute(session, "SELECT scriptname FROM " + journal);
    // Duplicate journal rows collapse in the set, which also gives logarithmic lookups in the
    // erase below.
    for (int i = 0; i < rows.RowCount(); ++i) applied.emplace(rows.Value(i, 0));

    std::vector<SqlScript> scripts = GetDiscoveredScripts();
    // Stable, so scripts with the same group and name keep provider order; groups 1 and 2 run
    // before group 100 whatever their names.
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const SqlScript& a, const SqlScript& b) {
                       if (a.options.run_group != b.options.run_group) {
                         return a.options.run_group < b.options.run_group;
                       }
                       return a.name < b.name;
                     });
    // This runs after the sort and only removes, so the order stays; run-always scripts are never
    // removed.
    std::erase_if(scripts, [&](const SqlScript& s) {
      return s.options.type == ScriptType::kRunOnce && applied.contains(s.name);
    });
    if (scripts.empty())
      console_ << "Every script is applied already" << std::endl;

    for (const SqlScript& script : scripts) {
      running = script.name;
      console_ << "Running script '" << script.name << "'" << std::endl;
      for (const std::string& statement : SplitSqlStatements(script.contents)) {
        Execute(session, statement);
      }
      // Reached only when every statement succeeded, so a failing script stays unjournaled and is
      // tried again on the next upgrade.
      if (script.options.type == ScriptType::kRunOnce) {
        Execute(
            session,
            "INSERT INTO " + journal + " (scriptname, applied) VALUES ($1, $2)",
            {pg::oids::kVarchar, pg::oids::kTimestamp},
            {script.name, LocalTimestamp()});
      }
      // running is still set here, so an exception from the handler is reported against this
      // script.
      if (on_executed_) on_executed_(script);
      running.clear();
    }
    console_ << "Migration done" << std::endl;
    return {true, {}, {}};
  } catch (const std::exception& e) {
    console_ << "Migration stopped by a failure:" << std::endl
             << e.what() << std::endl;
    return {false, e.what(), running};
  }
}

}  // namespace quorvex::infrastructure::migrations
