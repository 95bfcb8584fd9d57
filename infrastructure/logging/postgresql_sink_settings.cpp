/*
 * Turns one configured sink section into PostgreSqlSinkOptions. It starts from a
 * default-constructed options value and overrides each key that is present. Every bad value throws
 * std::invalid_argument built by Invalid, which names the section path and the key. For an
 * unreadable connection string, the parser's own message is appended.
 */
#include "infrastructure/logging/postgresql_sink_settings.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/text/ascii.hpp"
#include "shared/infrastructure/db/sql_text.hpp"

namespace quorvex::infrastructure::logging {
namespace {

std::invalid_argument Invalid(const config::Section& sink, const char* key,
                              const std::string& what) {
  // For the first sink and the key BatchSize this yields "The setting 'Logging:Sinks:0:BatchSize'
  // must be a whole number of at least 1.".
  return std::invalid_argument("The setting '" + sink.path() + ":" + key +
                               "' " + what);
}

std::size_t ReadCount(const config::Section& sink, const char* key,
                      std::size_t fallback) {
  // An absent key keeps the fallback. Present text must parse entirely as an unsigned decimal
  // above zero: '0', '-1', 'ten' and '5x' all throw, and a value too large for size_t fails
  // through from_chars' range error.
  const std::optional<std::string> text = sink.Get(key);
  if (!text) return fallback;
  std::size_t value = 0;
  const auto [end, ec] =
      std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value == 0) {
    throw Invalid(sink, key, "must be a whole number of at least 1.");
  }
  return value;
}

}  // namespace

PostgreSqlSinkOptions ReadPostgreSqlSinkOptions(const config::Section& sink) {
  PostgreSqlSinkOptions options;
  const std::optional<std::string> connection = sink.Get("ConnectionString");
  if (!connection || connection->empty()) {
    throw Invalid(sink, "ConnectionString", "is missing or empty.");
  }
  try {
    options.connection_string = pg::ConnectionString::Parse(*connection);
  } catch (const pg::ConnectionStringError& e) {
    throw Invalid(sink, "ConnectionString",
                  std::string("cannot be read: ") + e.what());
  }
  if (const auto table = sink.Get("TableName")) {
    // Only letters, digits and '_' pass, so 'public.logs', 'logs; DROP TABLE x' and an empty name
    // all throw.
    if (!shared::infrastructure::database::IsPlainIdentifier(*table)) {
      throw Invalid(sink, "TableName",
                    "may hold only ASCII letters, digits and '_'.");
    }
    options.table_name = *table;
  }
  options.batch_size = ReadCount(sink, "BatchSize", options.batch_size);
  options.queue_limit = ReadCount(sink, "QueueLimit", options.queue_limit);
  if (const auto period = sink.Get("PeriodSeconds")) {
    double seconds = 0;
    // Fractions are allowed and rounded to milliseconds: 0.25 becomes 250 ms, while 0.0001 rounds
    // to 0 and is raised to 1 ms by the max.
    const auto [end, ec] = std::from_chars(
        period->data(), period->data() + period->size(), seconds);
    if (ec != std::errc() || end != period->data() + period->size() ||
        !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
      throw Invalid(sink, "PeriodSeconds",
                    "must be a number of seconds above 0 and at most 86400.");
    }
    options.period = std::chrono::milliseconds(
        std::max<long long>(1, std::llround(seconds * 1000)));
  }
  if (const auto create = sink.Get("AutoCreateTable")) {
    // Only 'true' or 'false' are accepted, in any ASCII case; 'yes' throws.
    if (text::EqualsIgnoringAsciiCase(*create, "true")) {
      options.auto_create_table = true;
    } else if (text::EqualsIgnoringAsciiCase(*create, "false")) {
      options.auto_create_table = false;
    } else {
      throw Invalid(sink, "AutoCreateTable", "must be true or false.");
    }
  }
  return options;
}

}  // namespace quorvex::infrastructure::logging
