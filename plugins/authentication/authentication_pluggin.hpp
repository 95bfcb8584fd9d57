#pragma once

#include <functional>
#include <optional>

#include "platform/config/section.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::pluggins::authentications {

// Gives the configuration as it is now; called again for every read, so a
// reloaded settings file takes effect on the next call. Must be safe to call
// from any thread.
using ConfigurationSnapshot = std::function<config::Section()>;

// Base of the authentication plug-ins: the configuration they look at and a
// logger that may be absent.
class AuthenticationPluggin {
 public:
  AuthenticationPluggin(ConfigurationSnapshot configuration,
                        std::optional<logging::Logger> logger);
  virtual ~AuthenticationPluggin() = default;

  // True when the configuration has the section "Authentication" (a value
  // or at least one key below it).
  bool HaveAuthenticationPluggin() const;

 protected:
  const ConfigurationSnapshot& configuration() const { return configuration_; }
  const std::optional<logging::Logger>& logger() const { return logger_; }

 private:
  ConfigurationSnapshot configuration_;
  std::optional<logging::Logger> logger_;
};

// Base of the settings records of the plug-ins.
class ISettings {
 public:
  virtual ~ISettings() = default;
};

}  // namespace quorvex::pluggins::authentications
