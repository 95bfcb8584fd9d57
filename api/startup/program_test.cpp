/*
 * Runs the installed executable as a child process to check the start-up steps that need no
 * database. It covers command-line handling, missing or broken settings files, graceful ends on
 * SIGTERM and SIGINT, and failures inside the guarded block. It also checks migration refusals
 * before any connection and which settings source wins. SilentHost gives a loopback port that
 * accepts connections but never answers, so a migration can be held in its connect while a stop
 * signal arrives.
 */
#include "api/startup/program.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "api/test_process.hpp"

namespace quorvex::api {
namespace {

using test_support::Child;
using test_support::CountOf;
using test_support::Exit;
using test_support::Has;
using test_support::Installation;
using test_support::kStartLogLine;
using test_support::RunToEnd;

// A connection string the host only checks for presence; nothing connects.
const std::pair<std::string, std::string> kUnusedConnection = {
    "ConnectionStrings__MainConnection",
    "Host=127.0.0.1;Port=1;Username=nobody;Database=none"};

TEST(ProgramTest, CommandLineStepOfTheExecutable) {
  // Installation with no settings file: no case reads it, since each ends at the command line.
  Installation install;  // no settings: none of these reads them
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
    bool help;
  };
  // Unknown options and stray values exit 2 with one error line. --ENVIRONMENT followed by a
  // separate value leaves that value unrecognized. -h prints usage and exits 0 even with an extra
  // argument. No case reaches the start text.
  const Case cases[] = {
      {{"--version"},
       2,
       "Unrecognized command or argument '--version'.\n",
       false},
      {{"--ENVIRONMENT", "Staging"},
       2,
       "Unrecognized command or argument 'Staging'.\n",
       false},
      {{"-h", "x"}, 0, "", true},
  };
  for (const Case& c : cases) {
    // Names each case by its first argument.
    SCOPED_TRACE(c.args[0]);
    const Exit exit = RunToEnd(install.executable(), c.args);
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.err, c.err);
    EXPECT_EQ(Has(exit.out, "Usage:"), c.help) << exit.out;
    EXPECT_FALSE(Has(exit.out, "Starting VelmoraApi Service.")) << exit.out;
  }
}

TEST(ProgramTest, BrokenOrMissingSettingsFileEndsStartUpWithItsMessage) {
  Installation install;
  // With no settings file the start text is still printed, since it comes before the configuration
  // is read. The failure message goes to stderr.
  Exit exit = RunToEnd(install.executable(), {});
  EXPECT_NE(exit.code, 0);
  EXPECT_TRUE(Has(exit.out, "Starting VelmoraApi Service.")) << exit.out;
  EXPECT_TRUE(Has(exit.err,
                  "The configuration file 'appsettings.json' was not found and "
                  "is not optional."))
      << exit.err;

  // A truncated JSON document fails to parse, with a message that names the file.
  install.WriteFile("appsettings.json", "{ \"Logging\": ");
  exit = RunToEnd(install.executable(), {});
  EXPECT_NE(exit.code, 0);
  EXPECT_TRUE(Has(exit.err, "Could not parse the JSON file 'appsettings.json'"))
      << exit.err;
}

TEST(ProgramTest, StopSignalsEndTheServiceGracefully) {
  Installation install;
  install.WriteDefaultSettings();
  // Both stop signals must end the host with exit 0 and nothing on stderr.
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    // --verbose without a migration prints nothing more.
    Child child(install.executable(), {"--verbose"}, {kUnusedConnection});
    ASSERT_TRUE(child.WaitForOutput(kStartLogLine));
    child.Signal(signal_number);
    const Exit exit = child.Wait();
    EXPECT_EQ(exit.code, 0) << exit.out << exit.err;
    EXPECT_EQ(exit.err, "");
    // --verbose alone neither migrates nor prints script lines.
    EXPECT_FALSE(Has(exit.out, "Script")) << exit.out;
    EXPECT_FALSE(Has(exit.out, "migration")) << exit.out;
  }
}

TEST(ProgramTest, FailureInTheGuardedBlockIsReportedAndExitsOne) {
  Installation install;
  install.WriteDefaultSettings();
  // No main connection string: host construction refuses it.
  Exit exit = RunToEnd(install.executable(), {});
  EXPECT_EQ(exit.code, 1);
  EXPECT_TRUE(Has(exit.out, "Application terminated unexpectedly."))
      << exit.out;
  EXPECT_TRUE(Has(exit.out, "FTL | Host terminated unexpectedly.")) << exit.out;
  EXPECT_TRUE(Has(exit.err,
                  "std::invalid_argument: The connection string "
                  "'ConnectionStrings:MainConnection' is missing or empty."))
      << exit.err;

  // A logging section that cannot be read fails the same way.
  install.WriteFile("appsettings.json",
                    R"({"Logging": {"MinimumLevel": "Loud"}})");
  // An unknown level name makes ReadLoggerOptions throw inside the guarded block, with the same
  // exit and report.
  exit = RunToEnd(install.executable(), {}, {kUnusedConnection});
  EXPECT_EQ(exit.code, 1);
  EXPECT_TRUE(Has(exit.out, "Application terminated unexpectedly."))
      << exit.out;
}

TEST(ProgramTest, MigrationWithoutConnectionStringFails) {
  Installation install;
  install.WriteDefaultSettings();
  // Runs once with no variable at all and once with an empty value.
  for (const auto& env :
       std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"ConnectionStrings__MainConnection", ""}}}) {
    const Exit exit = RunToEnd(install.executable(), {"-m"}, env);
    EXPECT_EQ(exit.code, 1);
    EXPECT_TRUE(Has(exit.out, "Connection string is null or empty."))
        << exit.out;
    // The refusal comes before any migration header line.
    EXPECT_FALSE(Has(exit.out, "Starting database migration...")) << exit.out;
  }
}

TEST(ProgramTest, MalformedConnectionStringEndsTheMigrationUnshown) {
  Installation install;
  install.WriteDefaultSettings();
  // The unknown key Bogus makes the connection string fail to parse after the header has been
  // written.
  const Exit exit = RunToEnd(install.executable(), {"-m"},
                             {{"ConnectionStrings__MainConnection",
                               "Host=127.0.0.1;Password=hunter2;Bogus=1"}});
  EXPECT_EQ(exit.code, 1);
  // The lines before the display form are written; the failure follows.
  const std::size_t date = exit.out.find(
      std::string(50, '-') + "\nStarting database migration...\nDate: ");
  const std::size_t failure =
      exit.out.find("Application terminated unexpectedly.");
  ASSERT_NE(date, std::string::npos) << exit.out;
  ASSERT_NE(failure, std::string::npos) << exit.out;
  EXPECT_LT(date, failure);
  EXPECT_FALSE(Has(exit.out, "Applying migrations...")) << exit.out;
  // The password text appears in neither stream.
  EXPECT_FALSE(Has(exit.out + exit.err, "hunter2")) << exit.out << exit.err;
  // The connection-string line is finished before the failure report.
  EXPECT_TRUE(Has(exit.out, "ConnectionString: (malformed, not shown)\n"))
      << exit.out;
}

// A loopback port that accepts connections and never answers.
class SilentHost {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of the child process. Port 0 in the zeroed address lets
  // the system choose a free port, which getsockname then reads back into the same address.
  SilentHost() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd_, raw, size) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, raw, &size) != 0) {
      // A setup failure is recorded as a test failure without aborting construction.
      ADD_FAILURE() << "no loopback port";
    }
    // sin_port is in network byte order.
    port_ = ntohs(address.sin_port);
  }
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  ~SilentHost() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(ProgramTest, StopSignalDuringTheMigrationStillRunsTheClosingWork) {
  Installation install;
  install.WriteDefaultSettings();
  // The kernel completes the connect into the listen backlog, but nothing answers, so the client
  // waits until its Timeout=2 seconds run out.
  SilentHost silent;
  // The connect gives up after the connection string's time-out.
  Child child(install.executable(), {"-m"},
              {{"ConnectionStrings__MainConnection",
                "Host=127.0.0.1;Port=" + std::to_string(silent.port()) +
                    ";Username=nobody;Database=none;Timeout=2"}});
  // The signal arrives while the migration is still trying to connect.
  ASSERT_TRUE(child.WaitForOutput("Applying migrations..."));
  child.Signal(SIGTERM);
  const Exit exit = child.Wait();
  // Signal 0 means the child was not killed by SIGTERM. It went on to its closing work and exited
  // 1 for the failed migration.
  EXPECT_EQ(exit.signal, 0);
  EXPECT_EQ(exit.code, 1) << exit.out << exit.err;
  // The failure reached the log before it was closed.
  EXPECT_TRUE(Has(exit.out, "FTL | Database migration failed.")) << exit.out;
}

TEST(ProgramTest,
     SettingsFilesWinOverTheEnvironmentAndTheEnvironmentPicksItsFile) {
  Installation install;
  // The base file sets the console template; the Staging and Development files override only the
  // template.
  install.WriteFile("appsettings.json", R"({
    "Logging": { "MinimumLevel": { "Default": "Information" },
                 "Sinks": [ { "Name": "Console", "OutputTemplate": "BASE {Message}{NewLine}" } ] } })");
  install.WriteFile("appsettings.Staging.json", R"({
    "Logging": { "Sinks": [ { "OutputTemplate": "STAGING {Message}{NewLine}" } ] } })");
  install.WriteFile("appsettings.Development.json", R"({
    "Logging": { "Sinks": [ { "OutputTemplate": "DEVELOPMENT {Message}{NewLine}" } ] } })");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string line;
  };
  // In the first case the environment variable asks for Fatal, but the file's Information wins, so
  // the start log line is still written.
  const Case cases[] = {
      // The file's level wins over the environment's.
      {{},
       {kUnusedConnection, {"Logging__MinimumLevel__Default", "Fatal"}},
       "BASE Starting VelmoraApi Service."},
      {{},
       {kUnusedConnection, {"VELMORA_ENVIRONMENT", "Staging"}},
       "STAGING Starting VelmoraApi Service."},
      // The host option neither selects the file nor migrates.
      {{"--ENVIRONMENT=Development", "--contentRoot=/srv/app",
        "--applicationName=Name"},
       {kUnusedConnection},
       "BASE Starting VelmoraApi Service."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Child child(install.executable(), c.args, c.env);
    // The expected prefix shows which file's template won.
    ASSERT_TRUE(child.WaitForOutput(c.line));
    child.Signal(SIGTERM);
    const Exit exit = child.Wait();
    EXPECT_EQ(exit.code, 0) << exit.err;
    // The start text appears twice: once as the plain console line before configuration and once
    // as the log line in the chosen template.
    EXPECT_EQ(CountOf(exit.out, "Starting VelmoraApi Service."), 2u)
        << exit.out;
    // --ENVIRONMENT=Development does not set the environment variable that the migration check
    // reads, so no case migrates.
    EXPECT_FALSE(Has(exit.out, "migration")) << exit.out;
  }
}

}  // namespace
}  // namespace quorvex::api
