#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "api/binding/binding_reporter.hpp"
#include "api/contracts/frame.hpp"
#include "platform/http/context.hpp"
#include "platform/uuid/uuid.hpp"

// Taking an endpoint's parameters from a request: route values, query-string
// UUIDs and JSON bodies. Each function reports a failure through the
// endpoint's reporter the moment it finds it; the caller decides the answer.
namespace quorvex::api::binding {

// A UUID text of the query string: 32 hex digits; the 8-4-4-4-12 form, also
// in braces or parentheses; or eleven hex constants in nested braces
// ("{0x...,0x...,0x...,{0x..,...}}"). Either case; white space around the
// text ignored.
std::optional<Uuid> ParseQueryUuid(std::string_view text);

// The route value `name`, or nullopt after reporting it not provided.
std::optional<std::string> BindRouteValue(
    const http::Context& context, const LogOrThrowExceptionHelper& reporter,
    std::string_view name);

// The required UUID of query-string key `name` (several entries joined with
// ","): nullopt after reporting it not provided (no entry or an empty text)
// or not parsable.
std::optional<Uuid> BindRequiredQueryUuid(
    const http::Context& context, const LogOrThrowExceptionHelper& reporter,
    std::string_view name);

// An optional query-string UUID: `value` is nullopt when the key is absent
// or its text empty; `failed` when a text is given that does not parse (no
// event is written for it).
struct OptionalUuid {
  std::optional<Uuid> value;
  bool failed = false;
};
OptionalUuid BindOptionalQueryUuid(const http::Context& context,
                                   std::string_view name);

// Whether `content_type` is a JSON media type: "application/json" or any
// type whose subtype ends in "+json", without regard to case; parameters do
// not count.
bool IsJsonContentType(std::string_view content_type);

// A charset parameter that names no encoding this service reads.
class UnknownCharsetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body as UTF-8 text, decoded from the charset `content_type` names
// (UTF-8 without one; a leading byte order mark dropped). Throws
// UnknownCharsetError for a charset that names no known encoding and
// contracts::ReadError for bytes that are not text in that encoding.
std::string DecodeBodyText(std::string_view content_type,
                           std::string_view body);

// Whether the request announces a body (a non-zero Content-Length or a
// transfer coding).
bool CanHaveBody(const http::Request& request);

// What TryResolveBodyAsync gives: the record when `success`. On failure the
// response's status is set (400, 415) and the body stays empty.
template <class T>
struct BodyResult {
  bool success = false;
  std::optional<T> value;
};

namespace detail {
// The shared steps before the record is read: content type and charset.
// Gives the text to read, or nullopt after reporting and setting the status.
std::optional<std::string> BodyText(http::Context& context,
                                    const LogOrThrowExceptionHelper& reporter,
                                    bool allow_empty,
                                    std::string_view type_word,
                                    std::string_view parameter_name);
void ReportInvalidJson(http::Context& context,
                       const LogOrThrowExceptionHelper& reporter,
                       std::string_view type_word,
                       std::string_view parameter_name,
                       const std::exception& error);
void ReportMissingBody(http::Context& context,
                       const LogOrThrowExceptionHelper& reporter,
                       std::string_view type_word,
                       std::string_view parameter_name);
}  // namespace detail

// Reads the JSON body as a `T` through its contract. A body route whose
// request announces no body, or whose body is JSON null, is reported not
// provided (source "body"); a content type that is not JSON, or names an
// unknown charset, 415; text that is not JSON of the record type 400.
// `allow_empty` lets an announced but empty body pass without a value.
template <class T>
boost::asio::awaitable<BodyResult<T>> TryResolveBodyAsync(
    http::Context& context, const LogOrThrowExceptionHelper& reporter,
    bool allow_empty, std::string_view type_word,
    std::string_view parameter_name) {
  BodyResult<T> result;
  std::optional<std::string> text = detail::BodyText(
      context, reporter, allow_empty, type_word, parameter_name);
  if (!text) co_return result;
  if (!text->empty() || !allow_empty) {
    try {
      result.value = contracts::ReadBody<T>(*text);
    } catch (const contracts::ReadError& error) {
      detail::ReportInvalidJson(context, reporter, type_word, parameter_name,
                                error);
      co_return result;
    }
  }
  if (!result.value && !allow_empty) {
    detail::ReportMissingBody(context, reporter, type_word, parameter_name);
    co_return result;
  }
  result.success = true;
  co_return result;
}

}  // namespace quorvex::api::binding
