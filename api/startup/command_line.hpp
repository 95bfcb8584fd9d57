#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace quorvex::api {

// The two start-up flags, both false unless the command line sets them.
struct StartupFlags {
  bool migration = false;  // -m, --migration: migrate the database and exit
  bool verbose = false;    // -v, --verbose: print each script during migration
};

// What the command line asks for. The parser knows the options -m/--migration
// and -v/--verbose (each takes an optional true/false after it, or joined as
// --migration=false) and the help forms -h, /h, --help, -?, /?. Every other
// token, and a value beyond the one an option takes, is unrecognised; tokens
// after "--" are arguments, which the command takes none of. All errors are
// collected, not just the first.
struct ParsedCommandLine {
  StartupFlags flags;
  bool help_token = false;  // some token is exactly "-h", "--help" or "-?"
  std::vector<std::string> errors;
};

ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// The command-line step of start-up. With a help token: writes the banner and
// the help to `out` and answers exit code 0, whatever else was given.
// Otherwise drops the errors that name a host option ("--ENVIRONMENT",
// "--contentRoot", "--applicationName", which reach the host as name=value),
// writes the others to `err`, one per line, and answers exit code 2 when any
// remained. Otherwise answers the flags and no exit code.
struct CommandLineOutcome {
  std::optional<int> exit_code;
  StartupFlags flags;
};
CommandLineOutcome TestCommandLineArgs(std::span<const std::string> args,
                                       std::ostream& out, std::ostream& err);

// The help: name and version, usage and the options.
void WriteHelp(std::ostream& out);

}  // namespace quorvex::api
