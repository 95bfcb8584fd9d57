/*
 * Table-driven check of TestCommandLineArgs. Each case gives the arguments and the expected exit
 * code, flags, exact standard error and whether help was printed. Every case runs with fresh
 * string streams, so the texts are compared whole. The joined arguments go into a scoped trace to
 * identify a failing case.
 */
#include "api/startup/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quorvex::api {
namespace {

// value_or maps an absent exit code to this, so it must differ from every real exit code.
constexpr int kContinue = -1;  // start-up goes on

struct Case {
  std::vector<std::string> args;
  int exit_code;
  bool migration;
  bool verbose;
  std::string err;  // exact standard error
  // Standard output must be empty whenever this is false.
  bool help;        // banner and help on standard output
};

TEST(CommandLineTest, TableOfArgumentsMessagesAndExitCodes) {
  // In "--ENVIRONMENT Staging", the first token's error is dropped as a host option but "Staging"
  // is reported. In "-m true false", "true" is consumed as the value and "false" stands alone.
  const Case cases[] = {
      {{}, kContinue, false, false, "", false},
      {{"-m"}, kContinue, true, false, "", false},
      {{"--migration"}, kContinue, true, false, "", false},
      {{"-m", "true"}, kContinue, true, false, "", false},
      {{"-m", "false"}, kContinue, false, false, "", false},
      {{"-m", "FALSE"}, kContinue, false, false, "", false},
      {{"--migration=false", "-v"}, kContinue, false, true, "", false},
      {{"-v"}, kContinue, false, true, "", false},
      {{"-m", "-v", "true"}, kContinue, true, true, "", false},
      {{"--version"},
       2,
       false,
       false,
       "Unrecognized command or argument '--version'.\n",
       false},
      {{"-h", "x"}, 0, false, false, "", true},
      {{"x", "--help"}, 0, false, false, "", true},
      {{"-?"}, 0, false, false, "", true},
      {{"--", "-h"}, 0, false, false, "", true},
      // The other help forms are accepted and do nothing.
      {{"/h"}, kContinue, false, false, "", false},
      {{"/?"}, kContinue, false, false, "", false},
      // Host options reach the host only as one name=value argument.
      {{"--ENVIRONMENT=Staging"}, kContinue, false, false, "", false},
      {{"--contentRoot=/srv/app"}, kContinue, false, false, "", false},
      {{"--applicationName=Name", "-m"}, kContinue, true, false, "", false},
      {{"--ENVIRONMENT", "Staging"},
       2,
       false,
       false,
       "Unrecognized command or argument 'Staging'.\n",
       false},
      {{"--environment=Staging"},
       2,
       false,
       false,
       "Unrecognized command or argument '--environment=Staging'.\n",
       false},
      // Every error is reported, not just the first; a value the option
      // cannot take is an argument of its own.
      {{"-m", "yes", "--nope"},
       2,
       false,
       false,
       "Unrecognized command or argument 'yes'.\nUnrecognized command or "
       "argument '--nope'.\n",
       false},
      {{"-m", "true", "false"},
       2,
       false,
       false,
       "Unrecognized command or argument 'false'.\n",
       false},
      {{"--migration=maybe"},
       2,
       false,
       false,
       "Option '--migration' takes true or false, not 'maybe'.\n",
       false},
      {{"-m", "true", "-m", "false"},
       2,
       false,
       false,
       "Option '--migration' takes at most one value, but was given more.\n",
       false},
      {{"--", "-m"},
       2,
       false,
       false,
       "Unrecognized command or argument '-m'.\n",
       false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::ostringstream out;
    std::ostringstream err;
    const CommandLineOutcome outcome = TestCommandLineArgs(c.args, out, err);
    // The exit code is checked on every case, including help and error outcomes.
    EXPECT_EQ(outcome.exit_code.value_or(kContinue), c.exit_code);
    EXPECT_EQ(err.str(), c.err);
    if (c.help) {
      // Help rows end in "\n", so a CR LF can only come from the banner.
      EXPECT_NE(out.str().find("\r\n"), std::string::npos) << "banner";
      // Must match kServiceName and kVersion as WriteHelp prints them.
      EXPECT_NE(out.str().find("VelmoraApi V0.6.0025"), std::string::npos);
      // The spacing checks the 18-character name column.
      EXPECT_NE(out.str().find("-m, --migration   Run database migration"),
                std::string::npos)
          << out.str();
      EXPECT_NE(out.str().find("-v, --verbose     Enable verbose output"),
                std::string::npos);
      // Help must not advertise an option the parser rejects.
      EXPECT_EQ(out.str().find("--version"), std::string::npos);
    } else {
      EXPECT_EQ(out.str(), "");
    }
    // Flags are compared only when start-up continues, because help and error outcomes return
    // default flags.
    if (!outcome.exit_code) {
      EXPECT_EQ(outcome.flags.migration, c.migration);
      EXPECT_EQ(outcome.flags.verbose, c.verbose);
    }
  }
}

}  // namespace
}  // namespace quorvex::api
