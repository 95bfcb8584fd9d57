/*
 * Wires Basic authentication into AuthenticationServices. Enabled checks for both the
 * Authentication and the Authentication:Basic sections. RegisterPluggin adds the AnyAuth policy
 * and a scheme handler that builds a new BasicAuthenticationHandler from a fresh snapshot on each
 * request. RegisterAuthenticationPluggin ties these to a Configuration and warns once at start-up
 * when the user name or password it reads then is empty.
 */
#include "plugins/authentication/basic_authentication_pluggin.hpp"

#include <string>
#include <utility>

#include "plugins/authentication/basic_authentication_handler.hpp"
#include "plugins/authentication/basic_settings.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {

BasicAuthenticationPluggin::BasicAuthenticationPluggin(
    ConfigurationSnapshot configuration, std::optional<logging::Logger> logger)
    : AuthenticationPluggin(std::move(configuration), std::move(logger)) {}

bool BasicAuthenticationPluggin::Enabled() const {
  // The && skips the Basic lookup when the Authentication section is absent.
  return HaveAuthenticationPluggin() &&
         configuration()().GetSection(kBasicSectionPath).Exists();
}

void BasicAuthenticationPluggin::RegisterPluggin(
    AuthenticationServices& services) const {
  services.AddAuthentication();
  services.AddPolicy({std::string(kAnyAuthPolicy), std::string(kSchemeName)});
  // The lambda copies the snapshot function, not a Section, so each request sees the configuration
  // as it is at that moment.
  services.AddScheme(std::string(kSchemeName),
                     [snapshot = configuration()](
                         std::span<const std::string> authorization_values) {
                       return BasicAuthenticationHandler(snapshot())
                           .HandleAuthenticate(authorization_values);
                     });
}

}  // namespace quorvex::pluggins::authentications::basic_authentication

namespace quorvex::pluggins::authentications {

bool AuthenticationPlugginExtensions::RegisterAuthenticationPluggin(
    AuthenticationServices& services,
    const config::Configuration& configuration,
    const logging::Logger& startup_logger) {
  // Captures configuration by reference, and the handler stored in services calls it later; this
  // is why configuration must outlive services.
  ConfigurationSnapshot snapshot = [&configuration] {
    return configuration.Snapshot();
  };
  // No logger is given here; Authorize logs failures through the logger its caller passes.
  const basic_authentication::BasicAuthenticationPluggin pluggin(snapshot,
                                                                 std::nullopt);
  if (!pluggin.Enabled()) return false;
  pluggin.RegisterPluggin(services);
  // Reads the settings once, only for the warning; each later request reads them again.
  const basic_authentication::BasicAuthentication settings(snapshot());
  if (settings.Settings().Username.empty() ||
      settings.Settings().Password.empty()) {
    startup_logger.Warning(
        "Basic authentication is configured with an empty user name or "
        "password; every request to a protected route will be refused.");
  }
  return true;
}

}  // namespace quorvex::pluggins::authentications
