/*
 * Maps levels to names and codes by indexing fixed tables with the enumerator's value, and parses
 * names back by their position.
 */
#include "platform/logging/level.hpp"

#include <array>

#include "platform/text/ascii.hpp"

namespace quorvex::logging {
namespace {

// Order must follow the Level enumerators, because a level's value is its index here.
constexpr std::array<std::string_view, 6> kNames = {
    "Verbose", "Debug", "Information", "Warning", "Error", "Fatal"};
constexpr std::array<std::string_view, 6> kCodes = {"VRB", "DBG", "INF",
                                                    "WRN", "ERR", "FTL"};

}  // namespace

std::string_view LevelName(Level level) {
  return kNames[static_cast<std::size_t>(level)];
}

std::string_view LevelCode(Level level) {
  return kCodes[static_cast<std::size_t>(level)];
}

// Only full names match: "warning" gives kWarning, while the code "WRN" gives no level.
std::optional<Level> ParseLevel(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string_view name = kNames[i];
    if (text::EqualsIgnoringAsciiCase(name, text)) {
      return static_cast<Level>(i);
    }
  }
  return std::nullopt;
}

}  // namespace quorvex::logging
