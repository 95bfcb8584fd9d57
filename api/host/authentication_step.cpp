/*
 * Builds the request authenticator as a coroutine lambda that owns a shared reference to the
 * authentication services and a logger. It passes every Authorization header value, with the
 * endpoint's policy, to Authorize, and on success moves the user into the context's items.
 */
#include "api/host/authentication_step.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::api {

http::Authenticator MakeAuthenticator(
    std::shared_ptr<const pluggins::authentications::AuthenticationServices>
        services,
    logging::Logger logger) {
  return [services = std::move(services), logger = std::move(logger)](
             http::Context& context,
             const std::string& policy) -> boost::asio::awaitable<bool> {
    const std::vector<std::string> values =
        context.request.headers.Values("Authorization");
    pluggins::authentications::AuthenticateResult result = services->Authorize(
        policy, values, logger.WithScope(context.log_scope));
    if (!result.Succeeded()) co_return false;
    context.items[std::string(kUserItem)] = std::move(*result.user);
    co_return true;
  };
}

}  // namespace quorvex::api
