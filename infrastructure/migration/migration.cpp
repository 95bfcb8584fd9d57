/*
 * Builds and runs the service's database upgrade. The constructor takes the logger of the
 * migration's category and the built-in script module. Start assembles three script providers,
 * gives them to a DatabaseUpgrader with the journal table and reports every discovered script to
 * the subscribed handlers. It then performs the upgrade and turns the outcome into a
 * DatabaseUpgradeResult.
 */
#include "infrastructure/migration/migration.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "infrastructure/migration/migration_upgrader.hpp"

namespace quorvex::infrastructure::migrations {
namespace {

bool Contains(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}

pg::ConnectionString ParseNonEmpty(std::string_view connection_string) {
  // Checked before Parse so that an empty text throws std::invalid_argument naming the argument
  // rather than a parse error.
  if (connection_string.empty())
    throw std::invalid_argument("connectionString");
  return pg::ConnectionString::Parse(connection_string);
}

}  // namespace

Migration::Migration(pg::ConnectionString connection_string,
                     const logging::Logger& logger_factory,
                     std::ostream& console)
    : connection_string_(std::move(connection_string)),
      logger_(logger_factory.ForCategory(kCategory)),
      console_(console),
      modules_(GetModules()),
      sort_patterns_{"Quorvex.Migrations.*"} {}

Migration::Migration(std::string_view connection_string,
                     const logging::Logger& logger_factory,
                     std::ostream& console)
    : Migration(ParseNonEmpty(connection_string), logger_factory, console) {}

ScriptModules Migration::GetModules() {
  return {&quorvex::migrations::BuiltInModule()};
}

void Migration::SubscribeDiscoveredScripts(
    DiscoveredScriptsEventHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

DatabaseUpgradeResult Migration::Start() {
  logger_.Debug("Start");

  // The name filters decide which provider takes a script. A name holding "Tables" but none of
  // "Historic", "Functions" or "StoredProcedures" matches no filter and is never run.
  std::vector<std::unique_ptr<ScriptProvider>> providers;
  providers.push_back(std::make_unique<HistoricEmbeddedScriptsProvider>(
      modules_, [](std::string_view n) { return Contains(n, "Historic"); },
      ScriptOptions{ScriptType::kRunOnce, 100}));
  providers.push_back(std::make_unique<EmbeddedScriptsProvider>(
      modules_,
      [](std::string_view n) {
        return !Contains(n, "Historic") && !Contains(n, "StoredProcedures") &&
               !Contains(n, "Tables") && !Contains(n, "Functions");
      },
      ScriptOptions{ScriptType::kRunOnce, 0}, sort_patterns_));
  providers.push_back(std::make_unique<StandardEmbeddedScriptsProvider>(
      modules_,
      [](std::string_view n) {
        return Contains(n, "Functions") || Contains(n, "StoredProcedures");
      },
      ScriptOptions{ScriptType::kRunAlways, 999999}));

  DatabaseUpgrader upgrader(connection_string_, std::move(providers),
                            std::string(kJournalTable), logger_, console_);
  // Each executed script is echoed to the console and logged at debug level with its full
  // contents.
  upgrader.OnScriptExecuted([this](const SqlScript& script) {
    console_ << "Script executed: " << script.name << std::endl;
    logger_.Debug("ScriptExecuted: {Name}; {Contents} ", script.name,
                  script.contents);
  });

  std::vector<DiscoveredScriptsEventHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    // The handlers are copied under the lock and called outside it, so a handler can subscribe
    // again without deadlock; a handler added that way is not called during this Start.
    handlers = handlers_;
  }
  // Every discovered script is reported before any runs, including scripts the journal already
  // lists.
  for (const SqlScript& script : upgrader.GetDiscoveredScripts()) {
    const DiscoveredScriptsEventArgs args{script.name, script.contents};
    for (const auto& handler : handlers) handler(*this, args);
  }

  UpgradeOutcome outcome = upgrader.PerformUpgrade();
  // On success both error texts stay empty.
  if (outcome.successful) return {true, {}, {}};
  // A failure writes three error lines: "False", the message and the failing script name, which is
  // empty when no script ran, for example after a refused connection.
  logger_.WriteText(logging::Level::kError, "False");
  logger_.WriteText(logging::Level::kError, outcome.error_message);
  logger_.WriteText(logging::Level::kError, outcome.error_script);
  return {false, std::move(outcome.error_message),
          std::move(outcome.error_script)};
}

}  // namespace quorvex::infrastructure::migrations
