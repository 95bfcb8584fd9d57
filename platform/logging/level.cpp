#include "platform/logging/level.hpp"

#include <array>

namespace quorvex::logging {
namespace {

constexpr std::array<std::string_view, 6> kNames = {
    "Verbose", "Debug", "Information", "Warning", "Error", "Fatal"};
constexpr std::array<std::string_view, 6> kCodes = {"VRB", "DBG", "INF",
                                                    "WRN", "ERR", "FTL"};

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view LevelName(Level level) {
  return kNames[static_cast<std::size_t>(level)];
}

std::string_view LevelCode(Level level) {
  return kCodes[static_cast<std::size_t>(level)];
}

std::optional<Level> ParseLevel(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string_view name = kNames[i];
    if (name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < name.size() && same; ++j) {
      same = AsciiLower(name[j]) == AsciiLower(text[j]);
    }
    if (same) return static_cast<Level>(i);
  }
  return std::nullopt;
}

}  // namespace quorvex::logging
