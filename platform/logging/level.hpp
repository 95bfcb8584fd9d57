#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::logging {

// Severity of a log event, lowest first. A logger writes an event when its
// level is at or above the minimum level of the logger's category.
enum class Level : std::uint8_t {
  kVerbose,
  kDebug,
  kInformation,
  kWarning,
  kError,
  kFatal,
};

// "Verbose", "Debug", "Information", "Warning", "Error", "Fatal".
std::string_view LevelName(Level level);
// Three-letter upper-case code: "VRB", "DBG", "INF", "WRN", "ERR", "FTL".
std::string_view LevelCode(Level level);
// The names of LevelName, compared without regard to ASCII case.
std::optional<Level> ParseLevel(std::string_view text);

}  // namespace quorvex::logging
