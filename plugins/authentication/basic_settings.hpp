#pragma once

#include <string>
#include <string_view>

#include "platform/config/section.hpp"
#include "plugins/authentication/authentication_pluggin.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {

inline constexpr std::string_view kBasicSectionPath = "Authentication:Basic";

// The one user of Basic authentication. A missing key leaves its member
// empty.
class BasicSettings : public ISettings {
 public:
  std::string Username;
  std::string Password;
};

// The scheme word and the settings bound from "Authentication:Basic" of
// `configuration` when the object is made.
class BasicAuthentication {
 public:
  static constexpr std::string_view Scheme = "Basic";

  explicit BasicAuthentication(const config::Section& configuration);

  const BasicSettings& Settings() const { return settings_; }

 private:
  BasicSettings settings_;
};

}  // namespace quorvex::pluggins::authentications::basic_authentication
