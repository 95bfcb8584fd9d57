#pragma once

#include <cstdio>

#include "platform/config/section.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::api {

// Reads the logging section of the configuration:
//   "Logging": {
//     "MinimumLevel": { "Default": "Information",
//                       "Override": { "<category prefix>": "Debug" } },
//     "Sinks": [ { "Name": "Console", "OutputTemplate": "..." },
//                { "Name": "PostgreSql", "ConnectionString": "...", ... } ] }
// "MinimumLevel" may also be a level by itself. Level names and sink names
// are matched without regard to case. Every event carries the caller
// information of its logging call. No sinks means nothing is logged. The
// console sink writes to `console`, which must outlive the logger. Throws
// std::invalid_argument naming the key of an unknown level or sink, or of a
// wrong setting of a sink (ReadPostgreSqlSinkOptions for the PostgreSQL one).
logging::LoggerOptions ReadLoggerOptions(const config::Section& logging_section,
                                         std::FILE* console = stdout);

}  // namespace quorvex::api
