/*
 * Holds the configuration accessor and optional logger that authentication plug-ins share, and
 * tells whether the Authentication section exists.
 */
#include "plugins/authentication/authentication_pluggin.hpp"

#include <utility>

namespace quorvex::pluggins::authentications {

AuthenticationPluggin::AuthenticationPluggin(
    ConfigurationSnapshot configuration, std::optional<logging::Logger> logger)
    : configuration_(std::move(configuration)), logger_(std::move(logger)) {}

bool AuthenticationPluggin::HaveAuthenticationPluggin() const {
  // Calls the snapshot anew each time, so a reloaded configuration is seen.
  return configuration_().GetSection("Authentication").Exists();
}

}  // namespace quorvex::pluggins::authentications
