#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "api/host/stop_signal.hpp"
#include "platform/config/configuration.hpp"
#include "platform/http/server.hpp"

namespace quorvex::api {

// The listening addresses and server limits the settings give:
//   "Urls"  ";"-separated http://host:port list, default
//           "http://localhost:8080"
//   "Server:MaxRequestBodySize"           bytes, default 30000000
//   "Server:RequestHeadersTimeoutSeconds" default 30
//   "Server:KeepAliveTimeoutSeconds"      default 130
//   "Server:MinRequestBodyDataRate:BytesPerSecond"     default 240
//   "Server:MinRequestBodyDataRate:GracePeriodSeconds" default 5
// Throws std::invalid_argument naming the key of a value that is not a
// positive whole number, or the address that does not parse.
struct HostSettings {
  std::vector<http::ListenAddress> addresses;
  http::ServerOptions server;
  // How long a stop waits for requests in flight.
  std::chrono::milliseconds shutdown_timeout = std::chrono::seconds(30);
};
HostSettings ReadHostSettings(const config::Section& settings);

// The web host's environment: the last "--ENVIRONMENT=X" (or
// "--ENVIRONMENT X") host option, the name compared without regard to case;
// otherwise `environment_variable` (VELMORA_ENVIRONMENT) when set; otherwise
// "Production". Only "Development" changes the web host's behaviour: bad
// requests then throw instead of being logged.
std::string WebHostEnvironment(std::span<const std::string> args,
                               const char* environment_variable);

// Builds the service host from the process arguments and the root
// configuration and runs it until `stop` fires; returns when the host has
// stopped: the server has stopped accepting, finished the requests in
// flight (within the shutdown time-out) and closed its connections, and the
// event-loop threads are joined. Once the server listens, writes one line
// "Kestrel listening on: <address>" per bound address to standard output.
// Throws std::invalid_argument when "ConnectionStrings:MainConnection" is
// missing or empty or a host setting is invalid, std::system_error when an
// address cannot be bound.
void CreateHost(std::span<const std::string> args,
                const config::Configuration& configuration, StopSignal& stop);

}  // namespace quorvex::api
