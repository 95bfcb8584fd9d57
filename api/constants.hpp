#pragma once

#include <string_view>

namespace quorvex::api {

// The service's name in the start line, the help, the health report and the
// API document title.
inline constexpr std::string_view kServiceName = "VelmoraApi";

// Major 0, minor 6, build 25 written with four digits.
inline constexpr std::string_view kVersion = "0.6.0025";

// The settings key of the main database's connection string (in the
// environment: ConnectionStrings__MainConnection).
inline constexpr std::string_view kMainConnectionKey =
    "ConnectionStrings:MainConnection";

// The name of the process environment variable that names the hosting
// environment ("Development", "Staging", ...).
inline constexpr std::string_view kEnvironmentVariable = "VELMORA_ENVIRONMENT";

}  // namespace quorvex::api
