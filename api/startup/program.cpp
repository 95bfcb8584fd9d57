/*
 * Runs the service's start-up. It checks the command line, writes the banner, and builds the
 * configuration from the environment and the settings files. One try block then covers the global
 * logger, the optional migration and the host until it stops. A StopSignal is created first, so
 * SIGINT and SIGTERM are checked between steps instead of ending the process. Once the
 * configuration is read, every return flushes and closes the logger and restores the console.
 * Migration writes its progress to the stream it is given and reports its outcome through the
 * global logger.
 */
#include "api/startup/program.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "api/constants.hpp"
#include "api/host/host.hpp"
#include "api/host/stop_signal.hpp"
#include "api/startup/banner.hpp"
#include "api/startup/console.hpp"
#include "api/startup/logger_configuration.hpp"
#include "infrastructure/migration/migration.hpp"
#include "platform/logging/logger.hpp"
#include "platform/pg/connection_string.hpp"

// The POSIX process environment, handed to the configuration builder as its environment-variable
// source.
extern char** environ;

namespace quorvex::api {
namespace {

using logging::GlobalLogger;

// Local time as "MM/dd/yyyy HH:mm:ss".
std::string LocalDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm instead of a shared static buffer.
  localtime_r(&now, &local);
  char buffer[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d",
                local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string Describe(const std::exception_ptr& failure) {
  // Answers "type: message" as the logging library's Failure describes the exception.
  const logging::Failure f = logging::Failure::From(failure);
  return f.type + ": " + f.message;
}

void CloseGlobalLogger() {
  // Flush comes before Close so buffered sink entries are written. The PostgreSQL sink test relies
  // on this to find its only line.
  const logging::Logger logger = GlobalLogger();
  logger.Flush();
  logger.Close();
}

std::string StartText() {
  return "Starting " + std::string(kServiceName) + " Service.";
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  // /proc/self/exe is the Linux link to the running binary. A read failure throws system_error,
  // which Main reports like any configuration failure.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "cannot locate the executable");
  return exe.parent_path();
}

std::unique_ptr<config::Configuration> Program::GetConfiguration(
    const std::filesystem::path& directory, const char* const* envp,
    std::string_view environment) {
  // Later sources win: appsettings.json overrides the environment variables, and the environment's
  // file overrides both. The first file is required and the second optional; both are reloaded on
  // change.
  return config::ConfigurationBuilder()
      .AddEnvironmentVariables(envp)
      .AddJsonFile(directory / "appsettings.json", false, true)
      .AddJsonFile(
          directory / ("appsettings." + std::string(environment) + ".json"),
          true, true)
      .Build();
}

bool Program::Migration(const config::Configuration& configuration,
                        bool verbose, std::ostream& out) {
  const auto connection_string = configuration.Get(kMainConnectionKey);
  // An absent key and an empty value are both refused before any migration header is printed.
  if (!connection_string || connection_string->empty()) {
    ResetConsoleColor();
    SetConsoleColor(ConsoleColor::kRed);
    out << "Connection string is null or empty." << std::endl;
    return false;
  }
  ResetConsoleColor();
  SetConsoleColor(ConsoleColor::kGreen);
  // The header is written before parsing, so it appears even for a malformed string.
  out << std::string(50, '-') << '\n'
      << "Starting database migration...\n"
      << "Date: " << LocalDateTime() << std::endl;
  // A text that is not a connection string fails here, after the lines
  // above, and its message never repeats the text.
  out << "ConnectionString: ";
  std::optional<pg::ConnectionString> parsed;
  // On a parse failure the line is finished with a placeholder and the exception is rethrown to
  // Main's handler, so the raw text, which may hold a password, is never printed.
  try {
    parsed = pg::ConnectionString::Parse(*connection_string);
  } catch (...) {
    out << "(malformed, not shown)" << std::endl;
    throw;
  }
  // The display form masks the password: Password=secret is shown as Password=****.
  out << parsed->ToSafeString() << std::endl;

  infrastructure::migrations::Migration migration(*parsed, GlobalLogger(), out);
  // The handler is called once per discovered script; the script's content is printed only with
  // verbose.
  migration.SubscribeDiscoveredScripts(
      [&out, verbose](
          const infrastructure::migrations::Migration&,
          const infrastructure::migrations::DiscoveredScriptsEventArgs&
              script) {
        out << "Discovered scripts...\n"
            << "Script Name: " << script.name << '\n';
        if (verbose) out << "Script Content: " << script.contents << '\n';
        out << std::flush;
      });
  out << "Applying migrations..." << std::endl;
  // Start runs the scripts. On failure its result carries the error message and the name of the
  // failing script, which is empty when no script ran.
  const auto result = migration.Start();

  if (result.successful) {
    out << "Database migration completed." << std::endl;
    GlobalLogger().Information("Database migration successful.");
    return true;
  }
  // The Fatal line goes to the log before the console report.
  GlobalLogger().Fatal(
      "Database migration failed. {ErrorMessage} {ErrorScript}",
      result.error_message, result.error_script);
  ResetConsoleColor();
  SetConsoleColor(ConsoleColor::kRed);
  out << "Database migration failed. See logs for details.\n"
      << "Error Message:\n"
      << result.error_message << '\n'
      << "Error Script:\n"
      << result.error_script << std::endl;
  return false;
}

int Program::Main(int argc, char** argv) {
  // From here on SIGINT and SIGTERM no longer end the process: start-up
  // notices them between its steps, so the closing work runs on every path.
  StopSignal stop;
  // Drops argv[0] when it is present; argc 0 gives an empty list.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLineOutcome command_line =
      TestCommandLineArgs(args, std::cout, std::cerr);
  // A set exit code means the command line was fully handled (help or a usage error), so start-up
  // ends before the banner.
  if (command_line.exit_code) return *command_line.exit_code;
  const StartupFlags flags = command_line.flags;

  WriteBanner(std::cout);
  std::cout << StartText() << std::endl;

  const char* environment_value =
      std::getenv(std::string(kEnvironmentVariable).c_str());
  // An unset variable becomes the empty name, which makes the optional file "appsettings..json".
  const std::string environment = environment_value ? environment_value : "";
  std::unique_ptr<config::Configuration> configuration;
  try {
    configuration =
        GetConfiguration(ExecutableDirectory(), environ, environment);
  } catch (...) {
    // Before the logger exists: the report is all there is.
    std::cerr << "Start-up failed: " << Describe(std::current_exception())
              << std::endl;
    return kExitFailure;
  }

  int exit_code = kExitSuccess;
  try {
    // An unreadable Logging section throws here and is reported by the handler below.
    logging::SetGlobalLogger(logging::Logger::Create(
        ReadLoggerOptions(configuration->GetSection("Logging"))));

    // Migration runs for the exact, case-sensitive name Development or for the migration flag.
    // With the flag, the process ends after it with 0 or 1 and the host never starts.
    if (!stop.Requested() &&
        (environment == "Development" || flags.migration)) {
      const bool migrated = Migration(*configuration, flags.verbose, std::cout);
      if (flags.migration) {
        CloseGlobalLogger();
        RestoreConsoleAtExit();
        return migrated ? kExitSuccess : kExitFailure;
      }
    }

    // A stop requested during the migration skips the host altogether.
    if (!stop.Requested()) {
      GlobalLogger().WriteText(logging::Level::kInformation, StartText());
      // CreateHost returns when the host stops, including on a stop signal.
      CreateHost(args, *configuration, stop);
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    ResetConsoleColor();
    SetConsoleColor(ConsoleColor::kRed);
    std::cout << "Application terminated unexpectedly." << std::endl;
    std::cerr << Describe(failure) << std::endl;
    GlobalLogger().Fatal(failure, "Host terminated unexpectedly.");
    exit_code = kExitFailure;
  }
  // This closing work runs after both a normal end and the handler above.
  ResetConsoleColor();
  SetConsoleColor(ConsoleColor::kRed);
  CloseGlobalLogger();
  RestoreConsoleAtExit();
  return exit_code;
}

}  // namespace quorvex::api
