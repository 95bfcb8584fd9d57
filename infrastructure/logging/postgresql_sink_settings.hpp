#pragma once

#include "infrastructure/logging/postgresql_sink.hpp"
#include "platform/config/section.hpp"

namespace quorvex::infrastructure::logging {

// Reads one entry of the logging section's "Sinks" list:
//   { "Name": "PostgreSql", "ConnectionString": "...", "TableName": "logs",
//     "BatchSize": 100, "PeriodSeconds": 2, "QueueLimit": 10000,
//     "AutoCreateTable": true }
// Only "ConnectionString" is required; the others default to the values
// shown. Throws std::invalid_argument naming the key of a missing or wrong
// value; the message never repeats the connection string.
PostgreSqlSinkOptions ReadPostgreSqlSinkOptions(const config::Section& sink);

}  // namespace quorvex::infrastructure::logging
