#pragma once

#include <string>
#include <string_view>

namespace quorvex::jsonschema {

// The one canonical text form of an absolute URI, used wherever schema
// identifiers are stored, compared or looked up: RFC 3986 normalisation
// (lower-case scheme and host, percent-encoding normalised, dot segments
// removed), "/" for an empty path under an authority, and an empty fragment
// ("...#") dropped. Throws std::invalid_argument when `uri` is not an
// absolute URI.
std::string CanonicalUri(std::string_view uri);

// Resolves `reference` (any URI reference) against the absolute URI `base`
// by RFC 3986 and answers the canonical form of the result. Throws
// std::invalid_argument when either text is not a URI (reference).
std::string ResolveUri(std::string_view base, std::string_view reference);

// Splits a canonical URI at its fragment: `uri` without "#..." and the
// percent-decoded fragment (empty when there is none).
struct UriParts {
  std::string base;
  std::string fragment;
};
UriParts SplitFragment(std::string_view uri);

}  // namespace quorvex::jsonschema
