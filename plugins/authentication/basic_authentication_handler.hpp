#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/config/section.hpp"
#include "plugins/authentication/authentication_services.hpp"
#include "plugins/authentication/basic_settings.hpp"

namespace quorvex::pluggins::authentications::basic_authentication {

inline constexpr std::string_view kSchemeName = "BasicAuthentication";
inline constexpr std::string_view kIssuer = "LOCAL AUTHORITY";
inline constexpr std::string_view kNameClaimType = "name";
inline constexpr std::string_view kStringValueType = "string";

inline constexpr std::string_view kMissingHeader =
    "Missing Authorization Header";
inline constexpr std::string_view kInvalidHeader =
    "Invalid Authorization Header";
inline constexpr std::string_view kInvalidCredentials =
    "Invalid Username or Password";

// Checks the "Authorization" header of one request against the user of the
// configuration it was made with; made anew for every request, so changed
// settings count from the next request on. The header's scheme word is not
// examined; its parameter is Base64 of "user:password", split at the first
// ":". User name and password are compared in constant time (digests of
// both sides), both always, so the answer's timing tells nothing about
// either. An empty configured user name or password refuses everyone.
// Neither the header nor any credential is logged or kept.
class BasicAuthenticationHandler {
 public:
  explicit BasicAuthenticationHandler(const config::Section& configuration);

  // `authorization_values`: every "Authorization" header of the request in
  // order (several are joined with ","). Fails with kMissingHeader,
  // kInvalidHeader or kInvalidCredentials.
  AuthenticateResult HandleAuthenticate(
      std::span<const std::string> authorization_values) const;

 private:
  const BasicAuthentication authentication_;
};

}  // namespace quorvex::pluggins::authentications::basic_authentication
