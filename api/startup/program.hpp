#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

#include "api/startup/command_line.hpp"
#include "platform/config/configuration.hpp"

namespace quorvex::api {

// Exit codes of the process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure =
    1;  // failed migration, failed start-up or run
inline constexpr int kExitUsage = 2;  // command-line errors

// The start-up of the service, in this order: command line, banner and start
// text, root configuration, then guarded: the global logger, the migration
// gate, the start log line and the host until it stops, then the closing
// work (the logger flushed and closed on every path).
class Program {
 public:
  // Answers the process exit code.
  static int Main(int argc, char** argv);

  // The root configuration: the environment variables (`envp`), then
  // "appsettings.json" (required) and "appsettings.{environment}.json"
  // (optional) from `directory`, later sources winning, both files reloaded
  // when they change. Throws config::ConfigurationError.
  static std::unique_ptr<config::Configuration> GetConfiguration(
      const std::filesystem::path& directory, const char* const* envp,
      std::string_view environment);

  // Migrates the main database with the console lines of start-up written to
  // `out`. Answers whether the migration ran and succeeded; a missing or
  // empty connection string is a failure.
  static bool Migration(const config::Configuration& configuration,
                        bool verbose, std::ostream& out);
};

// The directory that holds the running executable.
std::filesystem::path ExecutableDirectory();

}  // namespace quorvex::api
