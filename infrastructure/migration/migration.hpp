#pragma once

#include <functional>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/migration/migration_script_providers.hpp"
#include "platform/logging/logger.hpp"
#include "platform/pg/connection_string.hpp"

namespace quorvex::infrastructure::migrations {

// What start-up gets back from a migration.
struct DatabaseUpgradeResult {
  bool successful = false;
  std::string error_message;  // empty on success
  std::string
      error_script;  // the failing script; empty on success or when none ran
};

// One discovered script, as the discovered-scripts event reports it.
struct DiscoveredScriptsEventArgs {
  std::string name;
  std::string contents;
};

// The database migration of the service: applies the embedded scripts of
// the module "Quorvex.Migrations" to the database of a connection string.
//
// Three providers feed the runner, in this order: historic scripts (names
// holding "Historic", run once, group 100), the current scripts (names
// holding none of "Historic", "StoredProcedures", "Tables", "Functions", run
// once, in name order) and the stored procedures and functions (names
// holding "Functions" or "StoredProcedures", run always, group 999999). The
// journal is the table "migration_version". Scripts come only from what is
// compiled into the executable; no file beside it is ever loaded.
//
// Made, subscribed to and started once, on the start-up thread; it keeps no
// state after Start returns. The console stream is borrowed.
class Migration {
 public:
  using DiscoveredScriptsEventHandler = std::function<void(
      const Migration& sender, const DiscoveredScriptsEventArgs& args)>;

  static constexpr std::string_view kCategory =
      "Quorvex.Infrastructure.Migrations.Migration";
  static constexpr std::string_view kJournalTable = "migration_version";

  // `logger_factory` gives the logger of the migration's own category.
  Migration(pg::ConnectionString connection_string,
            const logging::Logger& logger_factory,
            std::ostream& console = std::cout);
  // The same from the text: throws std::invalid_argument naming
  // "connectionString" when it is empty, pg::ConnectionStringError when it
  // cannot be read.
  Migration(std::string_view connection_string,
            const logging::Logger& logger_factory,
            std::ostream& console = std::cout);

  // Safe from any thread; the handlers run on the thread that calls Start.
  void SubscribeDiscoveredScripts(DiscoveredScriptsEventHandler handler);

  // Raises the discovered-scripts event for every script (applied or not),
  // then runs the upgrade. Upgrade failures come back as an unsuccessful
  // result; a failing event handler throws.
  DatabaseUpgradeResult Start();

  // The migration modules: the one built into the executable.
  static ScriptModules GetModules();

 private:
  pg::ConnectionString connection_string_;
  logging::Logger logger_;
  std::ostream& console_;
  ScriptModules modules_;
  std::vector<std::string> sort_patterns_;
  std::mutex mutex_;
  std::vector<DiscoveredScriptsEventHandler> handlers_;
};

}  // namespace quorvex::infrastructure::migrations
