#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/context.hpp"
#include "platform/http/handler.hpp"

namespace quorvex::http {

namespace detail {
struct GroupConventions;
}

// A route pattern split into segments: literal text, or a route value
// written "{name}" that takes any one non-empty segment.
struct RouteSegment {
  std::string text;  // the literal, or the value's name
  bool is_value = false;
  std::string folded;  // the literal in ASCII lower case
};

// One mapped endpoint: its methods, pattern, handler and the metadata later
// steps read (the authorization policy it requires). Owned by its router
// and never moved, so a pointer to it stays valid as long as the router.
class Endpoint {
 public:
  Endpoint(std::vector<std::string> methods, std::string pattern,
           RequestHandler handler,
           std::vector<std::shared_ptr<const detail::GroupConventions>> groups);

  // Requires an authorized request under `policy` (e.g. "AnyAuth").
  Endpoint& RequireAuthorization(std::string policy);

  const std::vector<std::string>& methods() const { return methods_; }
  // The whole pattern, "/" + group prefixes + the endpoint's own pattern.
  const std::string& pattern() const { return pattern_; }
  const std::vector<RouteSegment>& segments() const { return segments_; }
  const RequestHandler& handler() const { return handler_; }
  // The policy the endpoint or one of its groups requires, if any.
  std::optional<std::string> RequiredPolicy() const;
  bool RequiresAuthorization() const { return RequiredPolicy().has_value(); }

 private:
  std::vector<std::string> methods_;
  std::string pattern_;
  std::vector<RouteSegment> segments_;
  RequestHandler handler_;
  std::optional<std::string> policy_;
  std::vector<std::shared_ptr<const detail::GroupConventions>> groups_;
};

// What routing found for a method and path.
struct RouteMatch {
  enum class Kind { kFound, kNotFound, kMethodNotAllowed };
  Kind kind = Kind::kNotFound;
  const Endpoint* endpoint = nullptr;  // kFound
  RouteValues values;                  // kFound
  // kMethodNotAllowed: the methods of the patterns that match the path, in
  // mapping order, each once.
  std::vector<std::string> allowed;
};

class Router;

// A prefix under which endpoints are mapped; conventions set on the group
// (RequireAuthorization) apply to every endpoint mapped through it, also to
// those mapped after the call. A cheap handle; the router must outlive it.
class RouteGroup {
 public:
  Endpoint& Map(std::vector<std::string> methods, std::string_view pattern,
                RequestHandler handler);
  Endpoint& MapGet(std::string_view pattern, RequestHandler handler);
  Endpoint& MapPost(std::string_view pattern, RequestHandler handler);
  RouteGroup Group(std::string_view prefix) const;
  RouteGroup& RequireAuthorization(std::string policy);

 private:
  friend class Router;
  RouteGroup(Router& router, std::string prefix,
             std::vector<std::shared_ptr<detail::GroupConventions>> groups);

  Router* router_;
  std::string prefix_;
  std::vector<std::shared_ptr<detail::GroupConventions>> groups_;
};

// The endpoints of the service and how a path finds one. Built before the
// server starts and only read afterwards, so Match may run on any number of
// threads at once.
//
// Matching: literal segments compare without regard to ASCII case after
// percent-decoding; a route value takes any non-empty segment (decoded);
// one trailing "/" is tolerated. Of the patterns that match the path, those
// that allow the method compete, and the one whose first differing segment
// is a literal where the other has a route value wins (so "schema/{id}"
// beats "{slug}/get" for "schema/get"); among equals the one mapped first.
// When patterns match the path but none allows the method, the answer is
// kMethodNotAllowed with their methods.
class Router {
 public:
  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  Endpoint& Map(std::vector<std::string> methods, std::string_view pattern,
                RequestHandler handler);
  Endpoint& MapGet(std::string_view pattern, RequestHandler handler);
  Endpoint& MapPost(std::string_view pattern, RequestHandler handler);
  RouteGroup Group(std::string_view prefix);

  RouteMatch Match(std::string_view method, std::string_view path) const;
  const std::vector<std::unique_ptr<Endpoint>>& endpoints() const {
    return endpoints_;
  }

 private:
  friend class RouteGroup;
  Endpoint& Add(
      std::vector<std::string> methods, std::string pattern,
      RequestHandler handler,
      std::vector<std::shared_ptr<const detail::GroupConventions>> groups);

  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  // The endpoints by their number of segments, each list in mapping order:
  // only patterns as long as the path can match it.
  std::vector<std::vector<const Endpoint*>> by_length_;
};

}  // namespace quorvex::http
