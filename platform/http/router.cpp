/*
 * Maps method-and-pattern pairs to endpoints and finds the endpoint for a request path.
 * Router::Add owns each Endpoint and indexes it by segment count in by_length_. RouteGroup joins
 * its prefix onto each pattern and hands every endpoint its shared chain of GroupConventions, so a
 * policy set on a group later still reaches endpoints already mapped. Match splits and
 * percent-decodes the path, folds it to lower case and checks only patterns of the same length. It
 * keeps the most specific one that allows the method; when none does, it collects the methods of
 * the path-matching patterns instead.
 */
#include "platform/http/router.hpp"

#include <algorithm>
#include <boost/container/small_vector.hpp>

#include "platform/http/uri.hpp"

namespace quorvex::http {

namespace detail {
struct GroupConventions {
  std::optional<std::string> policy;
};
}  // namespace detail

namespace {

// ASCII only: bytes outside 'A'..'Z', UTF-8 bytes included, pass through unchanged.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "/a/b/" and "a/b" alike give {"a", "b"}; "/" and "" give nothing.
template <class Segments = std::vector<std::string_view>>
Segments SplitPath(std::string_view path) {
  Segments segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return segments;
  // Only one leading and one trailing slash are dropped, so inner empty segments stay: "a//b"
  // gives {"a", "", "b"}.
  while (true) {
    const std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Slashes are normalised: prefix "/api/" with pattern "items/{id}" gives "/api/items/{id}"; two
// empty parts give "/".
std::string JoinPattern(std::string_view prefix, std::string_view pattern) {
  std::string joined;
  for (std::string_view part : {prefix, pattern}) {
    for (std::string_view segment : SplitPath(part)) {
      joined += '/';
      joined += segment;
    }
  }
  return joined.empty() ? "/" : joined;
}

std::vector<RouteSegment> ParsePattern(std::string_view pattern) {
  std::vector<RouteSegment> segments;
  for (std::string_view s : SplitPath(pattern)) {
    // A lone "{" stays a literal, while "{}" becomes a value with an empty name.
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
      segments.push_back({std::string(s.substr(1, s.size() - 2)), true, {}});
    } else {
      std::string folded(s);
      std::transform(folded.begin(), folded.end(), folded.begin(), FoldCase);
      segments.push_back({std::string(s), false, std::move(folded)});
    }
  }
  return segments;
}

// A path of this many segments or fewer is matched without allocating.
constexpr std::size_t kInlineSegments = 12;
using PathSegments =
    boost::container::small_vector<std::string_view, kInlineSegments>;

// `folded` holds the path's segments in ASCII lower case, as the pattern's
// literals are kept; `segments` the segments themselves (route values).
bool MatchesPath(const Endpoint& endpoint, const PathSegments& segments,
                 const PathSegments& folded) {
  const auto& pattern = endpoint.segments();
  // The caller already picks patterns of the path's length, but the check keeps this function
  // correct on its own.
  if (pattern.size() != segments.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].is_value) {
      // An empty segment, as from "a//b", never fills a route value.
      if (segments[i].empty()) return false;
    } else if (pattern[i].folded != folded[i]) {
      return false;
    }
  }
  return true;
}

// Methods are case-sensitive: "post" is a method of its own, which no
// endpoint serves.
bool AllowsMethod(const Endpoint& endpoint, std::string_view method) {
  return std::any_of(endpoint.methods().begin(), endpoint.methods().end(),
                     [&](const std::string& m) { return m == method; });
}

// True when `a` is more specific than `b` (both match the same path).
bool MoreSpecific(const Endpoint& a, const Endpoint& b) {
  // Indexes b with a's length, which holds only because both patterns matched one path and so have
  // the same length.
  for (std::size_t i = 0; i < a.segments().size(); ++i) {
    const bool a_value = a.segments()[i].is_value;
    const bool b_value = b.segments()[i].is_value;
    // The first position where the kinds differ decides, and the literal wins: for "schema/{id}"
    // against "{slug}/get", position 0 is literal against value, so the first wins. Identical
    // kinds give false, keeping the endpoint mapped earlier.
    if (a_value != b_value) return !a_value;
  }
  return false;
}

}  // namespace

Endpoint::Endpoint(
    std::vector<std::string> methods, std::string pattern,
    RequestHandler handler,
    std::vector<std::shared_ptr<const detail::GroupConventions>> groups)
    : methods_(std::move(methods)),
      pattern_(std::move(pattern)),
      segments_(ParsePattern(pattern_)),
      handler_(std::move(handler)),
      groups_(std::move(groups)) {}

Endpoint& Endpoint::RequireAuthorization(std::string policy) {
  policy_ = std::move(policy);
  return *this;
}

std::optional<std::string> Endpoint::RequiredPolicy() const {
  // The endpoint's own policy beats any group's.
  if (policy_) return policy_;
  // The innermost group's policy wins.
  for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
    if ((*it)->policy) return (*it)->policy;
  }
  return std::nullopt;
}

RouteGroup::RouteGroup(
    Router& router, std::string prefix,
    std::vector<std::shared_ptr<detail::GroupConventions>> groups)
    : router_(&router), prefix_(std::move(prefix)), groups_(std::move(groups)) {
  // Each group appends its own conventions to a copy of its parent's list, so back() is always
  // this group's entry, the one RequireAuthorization writes.
  groups_.push_back(std::make_shared<detail::GroupConventions>());
}

Endpoint& RouteGroup::Map(std::vector<std::string> methods,
                          std::string_view pattern, RequestHandler handler) {
  // The endpoint gets read-only views of the same shared objects, so later group settings stay
  // visible to it.
  std::vector<std::shared_ptr<const detail::GroupConventions>> groups(
      groups_.begin(), groups_.end());
  return router_->Add(std::move(methods), JoinPattern(prefix_, pattern),
                      std::move(handler), std::move(groups));
}

Endpoint& RouteGroup::MapGet(std::string_view pattern, RequestHandler handler) {
  return Map({"GET"}, pattern, std::move(handler));
}

Endpoint& RouteGroup::MapPost(std::string_view pattern,
                              RequestHandler handler) {
  return Map({"POST"}, pattern, std::move(handler));
}

RouteGroup RouteGroup::Group(std::string_view prefix) const {
  return RouteGroup(*router_, JoinPattern(prefix_, prefix), groups_);
}

RouteGroup& RouteGroup::RequireAuthorization(std::string policy) {
  groups_.back()->policy = std::move(policy);
  return *this;
}

Endpoint& Router::Map(std::vector<std::string> methods,
                      std::string_view pattern, RequestHandler handler) {
  return Add(std::move(methods), JoinPattern({}, pattern), std::move(handler),
             {});
}

Endpoint& Router::MapGet(std::string_view pattern, RequestHandler handler) {
  return Map({"GET"}, pattern, std::move(handler));
}

Endpoint& Router::MapPost(std::string_view pattern, RequestHandler handler) {
  return Map({"POST"}, pattern, std::move(handler));
}

RouteGroup Router::Group(std::string_view prefix) {
  return RouteGroup(*this, JoinPattern({}, prefix), {});
}

Endpoint& Router::Add(
    std::vector<std::string> methods, std::string pattern,
    RequestHandler handler,
    std::vector<std::shared_ptr<const detail::GroupConventions>> groups) {
  endpoints_.push_back(
      std::make_unique<Endpoint>(std::move(methods), std::move(pattern),
                                 std::move(handler), std::move(groups)));
  const Endpoint& added = *endpoints_.back();
  const std::size_t length = added.segments().size();
  // Grows the index so the slot exists: on an empty router a 3-segment pattern resizes it to 4.
  if (by_length_.size() <= length) by_length_.resize(length + 1);
  // Endpoints live behind unique_ptr, so this pointer survives growth of endpoints_.
  by_length_[length].push_back(&added);
  return *endpoints_.back();
}

RouteMatch Router::Match(std::string_view method, std::string_view path) const {
  // The segments as sent, or decoded when the path escapes anything.
  PathSegments segments = SplitPath<PathSegments>(path);
  boost::container::small_vector<std::string, kInlineSegments> decoded;
  if (path.find('%') != std::string_view::npos) {
    // Without the reserve, a reallocation of decoded would leave the views already written into
    // segments dangling.
    decoded.reserve(segments.size());  // the views below point into it
    for (std::string_view& segment : segments) {
      segment = decoded.emplace_back(PercentDecode(segment));
    }
  }
  // And once more in lower case, for the literals.
  std::size_t total = 0;
  for (std::string_view segment : segments) total += segment.size();
  // Sized to the exact total ("Api" and "V1" give 5), so the buffer never reallocates under the
  // views in folded.
  boost::container::small_vector<char, 128> folded_text(total);
  PathSegments folded;
  char* out = folded_text.data();
  for (std::string_view segment : segments) {
    std::transform(segment.begin(), segment.end(), out, FoldCase);
    folded.emplace_back(out, segment.size());
    out += segment.size();
  }
  static const std::vector<const Endpoint*> kNone;
  // A path with more segments than any pattern gets the empty list and ends as kNotFound.
  const std::vector<const Endpoint*>& candidates =
      segments.size() < by_length_.size() ? by_length_[segments.size()] : kNone;

  RouteMatch match;
  const Endpoint* best = nullptr;
  bool path_matched = false;
  for (const Endpoint* endpoint : candidates) {
    if (!MatchesPath(*endpoint, segments, folded)) continue;
    path_matched = true;
    if (AllowsMethod(*endpoint, method)) {
      // The comparison is strict, so among equally specific patterns the one mapped first stays
      // best.
      if (best == nullptr || MoreSpecific(*endpoint, *best)) {
        best = endpoint;
      }
      continue;
    }
    // A pattern that matches the path but not the method adds its methods to allowed, each only
    // once, in mapping order.
    for (const std::string& m : endpoint->methods()) {
      if (std::find(match.allowed.begin(), match.allowed.end(), m) ==
          match.allowed.end()) {
        match.allowed.push_back(m);
      }
    }
  }
  if (best != nullptr) {
    match.kind = RouteMatch::Kind::kFound;
    match.endpoint = best;
    // The methods gathered from other patterns matter only when no endpoint allows the method.
    match.allowed.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (best->segments()[i].is_value) {
        // Values keep the decoded segment in its sent case, not the folded one.
        match.values.Add(best->segments()[i].text, std::string(segments[i]));
      }
    }
  } else if (path_matched) {
    // Otherwise kind keeps its default, kNotFound.
    match.kind = RouteMatch::Kind::kMethodNotAllowed;
  }
  return match;
}

}  // namespace quorvex::http
