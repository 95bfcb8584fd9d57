/*
 * Requires the main connection string to be present and non-empty, throwing std::invalid_argument
 * otherwise, then blocks until the stop signal fires; the arguments are ignored.
 */
#include "api/host.hpp"

#include <stdexcept>
#include <string>

#include "api/constants.hpp"

namespace quorvex::api {

void CreateHost(std::span<const std::string> /*args*/,
                const config::Configuration& configuration, StopSignal& stop) {
  const auto main_connection = configuration.Get(kMainConnectionKey);
  if (!main_connection || main_connection->empty()) {
    throw std::invalid_argument("The connection string '" +
                                std::string(kMainConnectionKey) +
                                "' is missing or empty.");
  }
  stop.Wait();
}

}  // namespace quorvex::api
