#pragma once

#include <memory>
#include <string_view>

#include "platform/http/pipeline.hpp"
#include "platform/logging/logger.hpp"
#include "plugins/authentication/authentication_services.hpp"

namespace quorvex::api {

// The context item that holds the authenticated user
// (pluggins::authentications::AuthenticatedUser) of a request.
inline constexpr std::string_view kUserItem = "User";

// The authentication step of the routing handler: authenticates a request
// for a protected endpoint through the scheme of the endpoint's policy, from
// the request's "Authorization" headers, and keeps the user in the
// context's items. A refusal is logged through `logger` under the request's
// logging scope (never the header or a credential); the router answers it
// 401. Safe for concurrent requests.
http::Authenticator MakeAuthenticator(
    std::shared_ptr<const pluggins::authentications::AuthenticationServices>
        services,
    logging::Logger logger);

}  // namespace quorvex::api
