#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http/context.hpp"
#include "platform/logging/logger.hpp"

namespace quorvex::api::binding {

// The logger category of the binding events.
inline constexpr std::string_view kBindingCategory =
    "Quorvex.Api.Binding.RequestBinding";

// The error a binding failure raises instead of writing its event when
// bad requests throw (the "Development" web host): its message is the
// event's text with the values filled in, its status 400 (415 for a content
// type). The endpoint answers it with that status and the message as text.
class BadRequestError : public std::runtime_error {
 public:
  BadRequestError(const std::string& message, int status)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Reports the binding failures of one endpoint: writes each as a Debug event
// with its id and name under kBindingCategory, carrying the request's
// logging scope, or, when `throw_on_bad_request` is set, raises
// BadRequestError instead (RequestBodyIOException always only writes).
// Immutable once made; shared by concurrent requests.
class LogOrThrowExceptionHelper {
 public:
  LogOrThrowExceptionHelper(const logging::Logger& logger,
                            bool throw_on_bad_request);

  bool throw_on_bad_request() const { return throw_on_bad_request_; }

  // Event 1: the body could not be read from the connection.
  void RequestBodyIOException(const http::Context& context,
                              const std::exception& error) const;
  // Event 2: the body is not JSON, or not JSON of the record type.
  void InvalidJsonRequestBody(const http::Context& context,
                              std::string_view parameter_type,
                              std::string_view parameter_name,
                              const std::exception& error) const;
  // Event 3: a required value did not parse.
  void ParameterBindingFailed(const http::Context& context,
                              std::string_view parameter_type,
                              std::string_view parameter_name,
                              std::string_view source_value) const;
  // Event 4: a required value or body is absent.
  void RequiredParameterNotProvided(const http::Context& context,
                                    std::string_view parameter_type,
                                    std::string_view parameter_name,
                                    std::string_view source) const;
  // Event 6: a body whose content type is not JSON; `content_type` as sent
  // ("(none)" when the request has none).
  void UnexpectedJsonContentType(const http::Context& context,
                                 std::string_view content_type) const;

 private:
  logging::Logger Log(const http::Context& context) const;

  const logging::Logger logger_;
  const bool throw_on_bad_request_;
};

}  // namespace quorvex::api::binding
