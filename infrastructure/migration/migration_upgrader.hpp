#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "infrastructure/migration/migration_scripts.hpp"
#include "platform/logging/logger.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::infrastructure::migrations {

// What an upgrade ended with. On failure `error_script` names the script
// that was running, or is empty when none was (a connection failure).
struct UpgradeOutcome {
  bool successful = false;
  std::string error_message;
  std::string error_script;
};

// Brings one PostgreSQL database up to date from ordered scripts, with a
// journal table of the run-once scripts already applied.
//
// An upgrade opens one blocking session (pg::Session), makes sure the journal
// table exists, orders every provider's scripts by run group and then by
// name (ordinal), skips the run-once scripts already journaled, and runs the
// rest: each statement on its own, in its own implicit transaction, so a
// failing script keeps its earlier statements and is not journaled. Each
// run-once script is journaled right after it ran. Script texts are sent as
// they are (no variable substitution). Server notices are logged at
// Information level. Progress lines go to `console`.
//
// The upgrader owns its providers; the console stream is borrowed and must
// outlive it. Not thread-safe: one upgrade at a time.
class DatabaseUpgrader {
 public:
  using ScriptExecutedHandler = std::function<void(const SqlScript& script)>;

  DatabaseUpgrader(pg::ConnectionString connection_string,
                   std::vector<std::unique_ptr<ScriptProvider>> providers,
                   std::string journal_table, logging::Logger logger,
                   std::ostream& console);

  // Called after each script has run (and, if run-once, been journaled).
  void OnScriptExecuted(ScriptExecutedHandler handler) {
    on_executed_ = std::move(handler);
  }

  // Every provider's scripts, provider after provider, each in its own
  // order, applied or not. Throws when a provider fails.
  std::vector<SqlScript> GetDiscoveredScripts() const;

  // Runs the upgrade. Every failure during it (the connection, the journal, a
  // script, a provider, the handler) ends it and comes back in the outcome;
  // nothing is thrown.
  UpgradeOutcome PerformUpgrade();

 private:
  pg::ConnectionString connection_string_;
  std::vector<std::unique_ptr<ScriptProvider>> providers_;
  std::string journal_table_;
  logging::Logger logger_;
  std::ostream& console_;
  ScriptExecutedHandler on_executed_;
};

}  // namespace quorvex::infrastructure::migrations
