/*
 * Turns the start-up arguments into StartupFlags and decides whether start-up goes on.
 * ParseCommandLine walks the tokens once and matches them against the kOptions table, the help
 * forms and the joined name=value form, then sets flags through member pointers. It collects every
 * error instead of stopping at the first. TestCommandLineArgs applies the policy: help beats
 * everything, errors mentioning a host option are dropped, and any other error gives exit code 2.
 * WriteHelp builds its rows from the same table, so a new kOptions entry reaches both parsing and
 * help.
 */
#include "api/startup/command_line.hpp"

#include <array>
#include <string_view>

#include "api/constants.hpp"
#include "api/startup/banner.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::api {
namespace {

// The parse accepts all five aliases silently. Only the three kHelpTokens set help_token, so "/h"
// and "/?" never print help.
constexpr std::array<std::string_view, 5> kHelpAliases = {"-h", "/h", "--help",
                                                          "-?", "/?"};
constexpr std::array<std::string_view, 3> kHelpTokens = {"-h", "--help", "-?"};
// These names are looked for as case-sensitive substrings of the error text, so "--environment=x"
// is still reported.
constexpr std::array<std::string_view, 3> kHostOptions = {
    "--ENVIRONMENT", "--contentRoot", "--applicationName"};

// The flag field is a pointer to a bool member of StartupFlags, so one row both recognises the
// token and names the field it sets.
struct Option {
  std::string_view alias;
  std::string_view name;
  std::string_view description;
  bool StartupFlags::*flag;
};

// Row order fixes each option's index in values_given and the order of the help rows.
constexpr Option kOptions[] = {
    {"-m", "--migration", "Run database migration", &StartupFlags::migration},
    {"-v", "--verbose", "Enable verbose output", &StartupFlags::verbose},
};

template <std::size_t N>
bool OneOf(std::string_view token, const std::array<std::string_view, N>& set) {
  for (std::string_view s : set) {
    if (s == token) return true;
  }
  return false;
}

// Compares the whole token exactly and case-sensitively. It returns a pointer into kOptions, which
// set_value turns back into a row index.
const Option* FindOption(std::string_view token) {
  for (const Option& option : kOptions) {
    if (token == option.alias || token == option.name) return &option;
  }
  return nullptr;
}

// "True"/"false" in any ASCII case, blanks around allowed.
std::optional<bool> ParseBool(std::string_view text) {
  // Strips only spaces and tabs, so "  TRUE\t" gives true, while "yes" or "1" give nullopt.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  if (text::EqualsIgnoringAsciiCase(text, "true")) return true;
  if (text::EqualsIgnoringAsciiCase(text, "false")) return false;
  return std::nullopt;
}

std::string Unrecognized(std::string_view token) {
  return "Unrecognized command or argument '" + std::string(token) + "'.";
}

// An option given with a value joined by "=" or ":" ("--migration=false").
struct JoinedOption {
  const Option* option;
  std::string_view value;
};
std::optional<JoinedOption> SplitJoined(std::string_view token) {
  // Splits at the first "=" or ":", so "--migration=a:b" yields the value "a:b". An empty value is
  // later rejected by ParseBool.
  const auto at = token.find_first_of("=:");
  if (at == std::string_view::npos) return std::nullopt;
  const Option* option = FindOption(token.substr(0, at));
  // An unknown prefix yields nullopt, so the caller reports the whole token, for example
  // "--ENVIRONMENT=Staging".
  if (option == nullptr) return std::nullopt;
  return JoinedOption{option, token.substr(at + 1)};
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  ParsedCommandLine parsed;
  // Counts explicit values per option, indexed like kOptions. A bare option does not count.
  std::array<int, std::size(kOptions)> values_given{};
  bool arguments_only = false;

  auto set_value = [&](const Option& option, std::string_view text) {
    // Pointer difference gives the row: --verbose gives 1.
    const auto index = static_cast<std::size_t>(&option - kOptions);
    // The message is pushed once, when the count reaches 2, and the value is still applied.
    if (++values_given[index] == 2) {
      parsed.errors.push_back("Option '" + std::string(option.name) +
                              "' takes at most one value, but was given more.");
    }
    // An invalid value leaves the flag as the bare option set it.
    const auto value = ParseBool(text);
    if (!value) {
      parsed.errors.push_back("Option '" + std::string(option.name) +
                              "' takes true or false, not '" +
                              std::string(text) + "'.");
      return;
    }
    parsed.flags.*option.flag = *value;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view token = args[i];
    // Any token asks for help, wherever it stands.
    if (OneOf(token, kHelpTokens)) parsed.help_token = true;
    // Help was checked above first, so "-- -h" still prints help even though "-h" is an error
    // here.
    if (arguments_only) {
      parsed.errors.push_back(Unrecognized(token));
    } else if (token == "--") {
      arguments_only = true;
    } else if (OneOf(token, kHelpAliases)) {
      // Every help form is accepted; only the three tokens above print help.
    } else if (const Option* option = FindOption(token)) {
      // The bare option means true; a following true/false is its value.
      parsed.flags.*option->flag = true;
      // Only a following token that parses as a boolean is taken as the value. In "-m yes", "yes"
      // stays its own token and becomes unrecognised. In "-m -v true", "true" goes to -v.
      if (i + 1 < args.size() && ParseBool(args[i + 1])) {
        set_value(*option, args[++i]);
      }
    } else if (const auto joined = SplitJoined(token)) {
      set_value(*joined->option, joined->value);
    } else {
      parsed.errors.push_back(Unrecognized(token));
    }
  }
  return parsed;
}

CommandLineOutcome TestCommandLineArgs(std::span<const std::string> args,
                                       std::ostream& out, std::ostream& err) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  // Help short-circuits: errors are neither printed nor counted, and the flags stay default.
  if (parsed.help_token) {
    WriteBanner(out);
    WriteHelp(out);
    return {0, {}};
  }
  bool failed = false;
  for (const std::string& error : parsed.errors) {
    bool names_host_option = false;
    for (std::string_view host_option : kHostOptions) {
      if (error.find(host_option) != std::string::npos)
        names_host_option = true;
    }
    // Any message text counts, so "--migration=--ENVIRONMENT" has its "takes true or false" error
    // dropped too.
    if (names_host_option) continue;
    err << error << std::endl;
    failed = true;
  }
  if (failed) return {2, {}};
  return {std::nullopt, parsed.flags};
}

void WriteHelp(std::ostream& out) {
  // Names are padded or cut to 18 characters. "-m, --migration" has 15, so three spaces precede
  // the description.
  constexpr std::size_t kNameColumn = 18;
  auto row = [&out](std::string names, std::string_view description) {
    names.resize(kNameColumn, ' ');
    out << "  " << names << description << "\n";
  };
  out << kServiceName << " V" << kVersion << "\n\n"
      << "Usage: velmora-api [options]\n\n"
      << "Options:\n";
  for (const Option& option : kOptions) {
    row(std::string(option.alias) + ", " + std::string(option.name),
        option.description);
  }
  // Lists only the three tokens that actually print help.
  row("-h, -?, --help", "Print this help and stop");
  out << std::endl;
}

}  // namespace quorvex::api
