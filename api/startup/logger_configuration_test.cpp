/*
 * Tests how ReadLoggerOptions turns a parsed "Logging" section into logger options. It checks the
 * default level, per-category overrides, the console sink's output template, the defaults for
 * missing keys, and the refusal of unknown level and sink names. LoggingSection parses the
 * settings text into a section. Console output goes to a temporary file, which ReadAll reads back
 * once the logger is closed.
 */
#include "api/startup/logger_configuration.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/config/sources.hpp"

namespace quorvex::api {
namespace {

// Parses the JSON text under the source name "test" and answers its "Logging" section. The tests
// pass both "logging" and "Logging" keys, so they rely on lookup that ignores case.
config::Section LoggingSection(const std::string& settings) {
  return config::Section(std::make_shared<const config::Data>(
                             config::ParseSettings(settings, "test")))
      .GetSection("Logging");
}

// Flushes pending writes and rewinds first; otherwise the read would start after the last line
// written and find nothing. fgets then appends the text in pieces of at most 511 characters.
std::string ReadAll(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) text += buffer;
  return text;
}

TEST(LoggerConfigurationTest,
     LevelsOverridesAndConsoleTemplateComeFromTheSection) {
  // tmpfile gives an anonymous file that is removed when it is closed, and the logger's console
  // sink writes there instead of to stdout.
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  {
    // The logger lives only in this block and is closed inside it, so every line is in the file
    // before it is read.
    const auto logger =
        logging::Logger::Create(ReadLoggerOptions(LoggingSection(R"({
      "logging": {
        "minimumLevel": { "default": "warning", "override": { "Quorvex.Infrastructure": "Debug" } },
        "sinks": [ { "name": "console",
                     "outputTemplate": "{Level:u3} {SourceContext} {Method} {Message}{NewLine}" } ]
      } })"),
                                                  console));
    // Information is below the default "warning" level, so this line is dropped.
    logger.Information("dropped");
    // The override covers its category and any category below it after a dot, so Debug passes for
    // this child name.
    logger.ForCategory("Quorvex.Infrastructure.Migrations.Migration")
        .Debug("kept {Count}", 3);
    // This name shares the override's text but has no dot boundary after it, so the default level
    // applies and Debug is dropped.
    logger.ForCategory("Quorvex.InfrastructureX").Debug("dropped");
    logger.Warning("warned");
    logger.Close();
  }
  // {Level:u3} renders DBG and WRN. The root logger has an empty SourceContext, hence the two
  // spaces. {Method} is TestBody, the gtest function that made the calls.
  EXPECT_EQ(ReadAll(console),
            "DBG Quorvex.Infrastructure.Migrations.Migration TestBody kept 3\n"
            "WRN  TestBody warned\n");
  std::fclose(console);
}

TEST(LoggerConfigurationTest, DefaultsShorthandAndNoSinks) {
  // No sinks: nothing is logged at any level.
  const auto silent =
      logging::Logger::Create(ReadLoggerOptions(LoggingSection(R"({
    "Logging": { "MinimumLevel": { "Default": "Verbose" } } })")));
  // With no sink, even Fatal is not enabled, whatever the level.
  EXPECT_FALSE(silent.IsEnabled(logging::Level::kFatal));

  // MinimumLevel may be a plain level name instead of an object with Default.
  const auto options = ReadLoggerOptions(LoggingSection(R"({
    "Logging": { "MinimumLevel": "Error", "Sinks": [ { "Name": "Console" } ] } })"));
  EXPECT_EQ(options.minimum_level, logging::Level::kError);
  EXPECT_EQ(options.sinks.size(), 1u);
  // caller_info defaults to true when the section does not set it.
  EXPECT_TRUE(options.caller_info);
  // An empty section gives Information as the minimum level.
  EXPECT_EQ(ReadLoggerOptions(LoggingSection("{}")).minimum_level,
            logging::Level::kInformation);
}

TEST(LoggerConfigurationTest, UnknownLevelsAndSinksAreRefused) {
  // Each text must make ReadLoggerOptions throw invalid_argument: an unknown level name, an empty
  // override level and an unknown sink name.
  const char* bad[] = {
      R"({"Logging": {"MinimumLevel": {"Default": "Loud"}}})",
      R"({"Logging": {"MinimumLevel": {"Override": {"Quorvex": ""}}}})",
      R"({"Logging": {"Sinks": [{"Name": "Carrier pigeon"}]}})",
  };
  for (const char* settings : bad) {
    // The settings text is streamed into the failure message, so a failing case names itself.
    EXPECT_THROW(ReadLoggerOptions(LoggingSection(settings)),
                 std::invalid_argument)
        << settings;
  }
}

}  // namespace
}  // namespace quorvex::api
