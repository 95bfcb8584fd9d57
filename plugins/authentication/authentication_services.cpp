/*
 * Keeps the registered schemes and policies in vectors and resolves requests through them.
 * Authorize looks up the policy by name, then the handler of that policy's scheme, runs the
 * handler on the header values and logs a failure. Succeeded depends only on whether user holds a
 * value, so Fail with an empty message is still a failure.
 */
#include "plugins/authentication/authentication_services.hpp"

#include <stdexcept>
#include <utility>

namespace quorvex::pluggins::authentications {

AuthenticateResult AuthenticateResult::Success(AuthenticatedUser user) {
  AuthenticateResult result;
  result.user = std::move(user);
  return result;
}

AuthenticateResult AuthenticateResult::Fail(std::string message) {
  AuthenticateResult result;
  result.failure_message = std::move(message);
  return result;
}

void AuthenticationServices::AddAuthentication() { enabled_ = true; }

void AuthenticationServices::AddPolicy(AuthorizationPolicy policy) {
  policies_.push_back(std::move(policy));
}

void AuthenticationServices::AddScheme(std::string name,
                                       SchemeHandler handler) {
  // Names are not checked for duplicates. FindScheme returns the first match, so a later entry
  // under the same name is never found.
  schemes_.push_back({std::move(name), std::move(handler)});
}

const AuthorizationPolicy* AuthenticationServices::FindPolicy(
    std::string_view name) const {
  for (const AuthorizationPolicy& policy : policies_) {
    // A linear scan that returns the first policy with an exactly equal name; the comparison is
    // case-sensitive.
    if (policy.name == name) return &policy;
  }
  return nullptr;
}

const SchemeHandler* AuthenticationServices::FindScheme(
    std::string_view name) const {
  for (const Scheme& scheme : schemes_) {
    if (scheme.name == name) return &scheme.handler;
  }
  return nullptr;
}

AuthenticateResult AuthenticationServices::Authorize(
    std::string_view policy_name,
    std::span<const std::string> authorization_values,
    const logging::Logger& logger) const {
  const AuthorizationPolicy* policy = FindPolicy(policy_name);
  // A missing policy or scheme is a setup error, so it throws rather than returning a failed
  // result that would mean 401.
  if (policy == nullptr) {
    throw std::logic_error("The authorization policy '" +
                           std::string(policy_name) + "' is not registered.");
  }
  const SchemeHandler* handler = FindScheme(policy->scheme);
  if (handler == nullptr) {
    throw std::logic_error("The authentication scheme '" + policy->scheme +
                           "' is not registered.");
  }
  // The failure message goes only to the log with the scheme name; the header values are never
  // passed to the logger.
  AuthenticateResult result = (*handler)(authorization_values);
  if (!result.Succeeded()) {
    logger.Information(
        "{AuthenticationScheme} was not authenticated. Failure message: "
        "{FailureMessage}",
        policy->scheme, result.failure_message);
  }
  return result;
}

}  // namespace quorvex::pluggins::authentications
