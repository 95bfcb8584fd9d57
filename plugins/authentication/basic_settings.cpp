/*
 * Builds the Basic authentication settings at construction: it looks up the Authentication:Basic
 * subsection once and copies its Username and Password keys into the settings.
 */
#include "plugins/authentication/basic_settings.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {

BasicAuthentication::BasicAuthentication(const config::Section& configuration) {
  const config::Section section = configuration.GetSection(kBasicSectionPath);
  settings_.Username = section.Get("Username").value_or("");
  settings_.Password = section.Get("Password").value_or("");
}

}  // namespace quorvex::pluggins::authentications::basic_authentication
