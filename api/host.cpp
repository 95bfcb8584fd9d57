#include "api/host.hpp"

#include <stdexcept>

namespace quorvex::api {

void CreateHost(std::span<const std::string> /*args*/,
                const config::Configuration& configuration, StopSignal& stop) {
  const auto main_connection =
      configuration.Get("ConnectionStrings:MainConnection");
  if (!main_connection || main_connection->empty()) {
    throw std::invalid_argument(
        "The connection string 'ConnectionStrings:MainConnection' is missing "
        "or empty.");
  }
  stop.Wait();
}

}  // namespace quorvex::api
