#pragma once

#include <concepts>
#include <source_location>
#include <utility>

#include "platform/logging/logger.hpp"

namespace quorvex::shared::infrastructure::extensions {

// Logging of messages that cost work to build: `make_message` (returning
// text) is called only when the level is enabled, and its result is written
// as it stands, with no template holes, no properties of its own and no
// failure.

template <class Fn>
requires std::invocable<Fn&>
void LogDebug(const logging::Logger& logger, Fn&& make_message,
              std::source_location location = std::source_location::current()) {
  logger.WriteDeferred(logging::Level::kDebug, std::forward<Fn>(make_message),
                       location);
}

template <class Fn>
requires std::invocable<Fn&>
void LogInformation(
    const logging::Logger& logger, Fn&& make_message,
    std::source_location location = std::source_location::current()) {
  logger.WriteDeferred(logging::Level::kInformation,
                       std::forward<Fn>(make_message), location);
}

}  // namespace quorvex::shared::infrastructure::extensions
