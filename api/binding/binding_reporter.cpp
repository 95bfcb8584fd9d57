/*
 * Implements the binding reporter. Each failure method either throws BadRequestError with the
 * formatted message and a status, or writes a structured Debug event with a fixed id and name. It
 * writes the event only when Debug is enabled, through a logger bound to the request's log scope.
 * The throwing check comes before the level check, so in throwing mode an error is raised even
 * when Debug logging is off. RequestBodyIOException has no throwing branch.
 */
#include "api/binding/binding_reporter.hpp"

#include <string>

namespace quorvex::api::binding {

namespace {

// Each EventId pairs a fixed number with the name of the method that writes it; the ids here are 1
// to 4 and 6.
constexpr logging::EventId kRequestBodyIOException{1, "RequestBodyIOException"};
constexpr logging::EventId kInvalidJsonRequestBody{2, "InvalidJsonRequestBody"};
constexpr logging::EventId kParameterBindingFailed{3, "ParameterBindingFailed"};
constexpr logging::EventId kRequiredParameterNotProvided{
    4, "RequiredParameterNotProvided"};
constexpr logging::EventId kUnexpectedContentType{6, "UnexpectedContentType"};

// Example: Quoted("GetSchemasQuery", "query") gives "\"GetSchemasQuery query\"", which matches the
// {ParameterType} {ParameterName} text of the logged templates.
std::string Quoted(std::string_view type, std::string_view name) {
  std::string text = "\"";
  text.append(type).append(" ").append(name).append("\"");
  return text;
}

}  // namespace

// The category logger is derived once here. The helper holds only const members, which is why
// concurrent requests can share it.
LogOrThrowExceptionHelper::LogOrThrowExceptionHelper(
    const logging::Logger& logger, bool throw_on_bad_request)
    : logger_(logger.ForCategory(kBindingCategory)),
      throw_on_bad_request_(throw_on_bad_request) {}

// Builds a logger carrying the request's scope so each event is tied to that request; callers
// create it only after the enabled check passes.
logging::Logger LogOrThrowExceptionHelper::Log(
    const http::Context& context) const {
  return logger_.WithScope(context.log_scope);
}

void LogOrThrowExceptionHelper::RequestBodyIOException(
    const http::Context& context, const std::exception& error) const {
  // The IsEnabled check skips building the scoped logger and its arguments when Debug is off.
  if (!logger_.IsEnabled(logging::Level::kDebug)) return;
  Log(context).Write(logging::Level::kDebug, error, kRequestBodyIOException,
                     "Reading the request body failed with an IOException.");
}

void LogOrThrowExceptionHelper::InvalidJsonRequestBody(
    const http::Context& context, std::string_view parameter_type,
    std::string_view parameter_name, const std::exception& error) const {
  // Example: for ("CreateSchemasCommand", "command") this throws "Failed to read parameter
  // \"CreateSchemasCommand command\" from the request body as JSON." with status 400.
  if (throw_on_bad_request_) {
    throw BadRequestError("Failed to read parameter " +
                              Quoted(parameter_type, parameter_name) +
                              " from the request body as JSON.",
                          400);
  }
  if (!logger_.IsEnabled(logging::Level::kDebug)) return;
  Log(context).Write(logging::Level::kDebug, error, kInvalidJsonRequestBody,
                     "Failed to read parameter \"{ParameterType} "
                     "{ParameterName}\" from the request body as JSON.",
                     std::string(parameter_type), std::string(parameter_name));
}

void LogOrThrowExceptionHelper::ParameterBindingFailed(
    const http::Context& context, std::string_view parameter_type,
    std::string_view parameter_name, std::string_view source_value) const {
  if (throw_on_bad_request_) {
    // The offending source value is placed inside quotes in the message as received.
    throw BadRequestError("Failed to bind parameter " +
                              Quoted(parameter_type, parameter_name) +
                              " from \"" + std::string(source_value) + "\".",
                          400);
  }
  if (!logger_.IsEnabled(logging::Level::kDebug)) return;
  Log(context).Write(
      logging::Level::kDebug, kParameterBindingFailed,
      "Failed to bind parameter \"{ParameterType} {ParameterName}\" from "
      "\"{SourceValue}\".",
      std::string(parameter_type), std::string(parameter_name),
      std::string(source_value));
}

void LogOrThrowExceptionHelper::RequiredParameterNotProvided(
    const http::Context& context, std::string_view parameter_type,
    std::string_view parameter_name, std::string_view source) const {
  if (throw_on_bad_request_) {
    throw BadRequestError(
        "Required parameter " + Quoted(parameter_type, parameter_name) +
            " was not provided from " + std::string(source) + ".",
        400);
  }
  if (!logger_.IsEnabled(logging::Level::kDebug)) return;
  Log(context).Write(logging::Level::kDebug, kRequiredParameterNotProvided,
                     "Required parameter \"{ParameterType} {ParameterName}\" "
                     "was not provided from {Source}.",
                     std::string(parameter_type), std::string(parameter_name),
                     std::string(source));
}

void LogOrThrowExceptionHelper::UnexpectedJsonContentType(
    const http::Context& context, std::string_view content_type) const {
  // This is the only failure that carries 415 instead of 400, because the body's media type is
  // refused rather than its content.
  if (throw_on_bad_request_) {
    throw BadRequestError("Expected a supported JSON media type but got \"" +
                              std::string(content_type) + "\".",
                          415);
  }
  if (!logger_.IsEnabled(logging::Level::kDebug)) return;
  Log(context).Write(
      logging::Level::kDebug, kUnexpectedContentType,
      "Expected a supported JSON media type but got \"{ContentType}\".",
      std::string(content_type));
}

}  // namespace quorvex::api::binding
