#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/logger.hpp"

namespace quorvex::pluggins::authentications {

// One statement about an authenticated caller.
struct Claim {
  std::string type;
  std::string value;
  std::string value_type;
  std::string issuer;
  std::string original_issuer;

  friend bool operator==(const Claim&, const Claim&) = default;
};

// Who a request was authenticated as, and by which scheme.
struct AuthenticatedUser {
  std::string authentication_type;
  std::vector<Claim> claims;
};

// The outcome of one authentication: a user, or the failure's text. The
// text is for the log only; it is never sent to the client.
struct AuthenticateResult {
  std::optional<AuthenticatedUser> user;
  std::string failure_message;

  bool Succeeded() const { return user.has_value(); }
  static AuthenticateResult Success(AuthenticatedUser user);
  static AuthenticateResult Fail(std::string message);
};

// Authenticates one request from the values of its "Authorization" headers,
// in the order received (none when the header is absent).
using SchemeHandler = std::function<AuthenticateResult(
    std::span<const std::string> authorization_values)>;

// A rule a protected endpoint names: which scheme authenticates its callers;
// every authenticated caller satisfies it.
struct AuthorizationPolicy {
  std::string name;
  std::string scheme;
};

// What the authentication plug-in registers at start-up and the HTTP layer
// asks per request: the schemes with their handlers and the policies. Built
// once while the host is built, then only read, so concurrent Authorize calls
// are safe as long as the handlers are.
class AuthenticationServices {
 public:
  // Turns authentication on; no scheme is named the default.
  void AddAuthentication();
  void AddPolicy(AuthorizationPolicy policy);
  void AddScheme(std::string name, SchemeHandler handler);

  bool authentication_enabled() const { return enabled_; }
  const AuthorizationPolicy* FindPolicy(std::string_view name) const;
  const SchemeHandler* FindScheme(std::string_view name) const;

  // Authenticates the request through the scheme of `policy_name`. A failure
  // is logged at Information level through `logger` as "{AuthenticationScheme}
  // was not authenticated. Failure message: {FailureMessage}" and the caller
  // answers 401. Throws std::logic_error when the policy or its scheme is not
  // registered.
  AuthenticateResult Authorize(
      std::string_view policy_name,
      std::span<const std::string> authorization_values,
      const logging::Logger& logger) const;

 private:
  struct Scheme {
    std::string name;
    SchemeHandler handler;
  };
  bool enabled_ = false;
  std::vector<AuthorizationPolicy> policies_;
  std::vector<Scheme> schemes_;
};

}  // namespace quorvex::pluggins::authentications
