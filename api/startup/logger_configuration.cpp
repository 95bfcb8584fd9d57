/*
 * Builds logging::LoggerOptions from a configuration section: the minimum level, the per-category
 * overrides, and one sink per existing entry of Sinks. Levels are parsed with logging::ParseLevel
 * and sinks are chosen by Name. Every failure becomes std::invalid_argument carrying the path of
 * the offending section.
 */
#include "api/startup/logger_configuration.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "infrastructure/logging/postgresql_sink.hpp"
#include "infrastructure/logging/postgresql_sink_settings.hpp"
#include "platform/logging/console_sink.hpp"
#include "platform/logging/level.hpp"
#include "platform/text/ascii.hpp"

namespace quorvex::api {
namespace {

logging::Level ReadLevel(const config::Section& section) {
  const auto text = section.value();
  // A missing value and unparsable text both throw; a missing value shows as ''.
  const auto level = text ? logging::ParseLevel(*text) : std::nullopt;
  if (!level) {
    throw std::invalid_argument(
        "The log level '" + text.value_or("") + "' of '" + section.path() +
        "' is not one of Verbose, Debug, Information, Warning, Error, "
        "Fatal.");
  }
  return *level;
}

std::shared_ptr<logging::Sink> MakeSink(const config::Section& sink,
                                        std::FILE* console) {
  // A missing Name becomes empty, which matches no sink and ends in the throw below.
  const std::string name = sink.Get("Name").value_or("");
  if (text::EqualsIgnoringAsciiCase(name, "Console")) {
    const auto output_template = sink.Get("OutputTemplate");
    // Falls back to kDefaultOutputTemplate when OutputTemplate is absent.
    return std::make_shared<logging::ConsoleSink>(
        output_template ? std::string_view(*output_template)
                        : logging::kDefaultOutputTemplate,
        console);
  }
  if (text::EqualsIgnoringAsciiCase(name, "PostgreSql")) {
    return std::make_shared<infrastructure::logging::PostgreSqlSink>(
        infrastructure::logging::ReadPostgreSqlSinkOptions(sink));
  }
  throw std::invalid_argument("The log sink '" + name + "' of '" + sink.path() +
                              "' is not known.");
}

}  // namespace

logging::LoggerOptions ReadLoggerOptions(const config::Section& logging_section,
                                         std::FILE* console) {
  logging::LoggerOptions options;
  options.caller_info = true;
  const config::Section minimum = logging_section.GetSection("MinimumLevel");
  // A plain value on MinimumLevel wins over Default. With neither, minimum_level keeps its
  // LoggerOptions default.
  if (minimum.value()) {
    options.minimum_level = ReadLevel(minimum);
  } else if (minimum.GetSection("Default").Exists()) {
    options.minimum_level = ReadLevel(minimum.GetSection("Default"));
  }
  for (const config::Section& entry :
       minimum.GetSection("Override").GetChildren()) {
    // Children that do not exist are skipped rather than read as a missing level.
    if (!entry.Exists()) continue;
    options.overrides.push_back({entry.key(), ReadLevel(entry)});
  }
  for (const config::Section& sink :
       logging_section.GetSection("Sinks").GetChildren()) {
    if (!sink.Exists()) continue;
    // Sinks are appended in configuration order.
    options.sinks.push_back(MakeSink(sink, console));
  }
  return options;
}

}  // namespace quorvex::api
