#pragma once

#include <span>
#include <string>

#include "api/stop_signal.hpp"
#include "platform/config/configuration.hpp"

namespace quorvex::api {

// Builds the service host from the process arguments and the root
// configuration and runs it until `stop` fires; returns when the host has
// stopped. For now the host serves nothing: it checks that the main
// connection string is present and waits for the stop. Throws
// std::invalid_argument when "ConnectionStrings:MainConnection" is missing or
// empty.
void CreateHost(std::span<const std::string> args,
                const config::Configuration& configuration, StopSignal& stop);

}  // namespace quorvex::api
