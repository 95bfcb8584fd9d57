#pragma once

#include <memory>

#include "api/binding/binding_reporter.hpp"
#include "api/composition/service_provider.hpp"
#include "api/extensions/api_extensions.hpp"

namespace quorvex::api::apis {

// What every endpoint shares: the process's services, the binding reporter
// and what the error path needs. Made once when the endpoints are mapped,
// read-only afterwards; the provider must outlive the router.
struct ApiContext {
  composition::ServiceProvider* provider;
  binding::LogOrThrowExceptionHelper reporter;
  extensions::ResultServices results;
};

}  // namespace quorvex::api::apis
