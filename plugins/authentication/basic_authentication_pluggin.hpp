#pragma once

#include <optional>
#include <string_view>

#include "platform/config/configuration.hpp"
#include "platform/logging/logger.hpp"
#include "plugins/authentication/authentication_pluggin.hpp"
#include "plugins/authentication/authentication_services.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {

inline constexpr std::string_view kAnyAuthPolicy = "AnyAuth";

// Basic authentication as a plug-in: enabled when the configuration has the
// section "Authentication:Basic". Used only while the host is built.
class BasicAuthenticationPluggin : public AuthenticationPluggin {
 public:
  static constexpr std::string_view Name = "Basic Authentication Pluggin";
  static constexpr std::string_view Version = "1.0.0";
  static constexpr std::string_view Description =
      "Provides Basic Authentication support.";

  BasicAuthenticationPluggin(ConfigurationSnapshot configuration,
                             std::optional<logging::Logger> logger);

  // HaveAuthenticationPluggin() and the section "Authentication:Basic"
  // exists.
  bool Enabled() const;

  // Turns authentication on, adds the policy "AnyAuth" (scheme
  // "BasicAuthentication", any authenticated user) and the scheme
  // "BasicAuthentication", whose handler reads the user from the
  // configuration on every request.
  void RegisterPluggin(AuthenticationServices& services) const;
};

}  // namespace quorvex::pluggins::authentications::basic_authentication

namespace quorvex::pluggins::authentications {

struct AuthenticationPlugginExtensions {
  // Builds the Basic plug-in over `configuration` (which must outlive
  // `services`) with no logger; when it is enabled, registers it and
  // returns true, otherwise registers nothing and returns false. When it is
  // enabled but the configured user name or password is empty, writes one
  // Warning through `startup_logger`: every attempt will then fail.
  static bool RegisterAuthenticationPluggin(
      AuthenticationServices& services,
      const config::Configuration& configuration,
      const logging::Logger& startup_logger);
};

}  // namespace quorvex::pluggins::authentications
