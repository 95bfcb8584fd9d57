/*
 * Turns URI text into one normalised form with Boost.URL and splits off fragments. CanonicalUri
 * parses an absolute URI and ResolveUri resolves a reference against a base, and both then pass
 * the result through Finish, so both return text in the same form. SplitFragment works on the text
 * alone and percent-decodes what follows the first '#'.
 */
#include "jsonschema/uri.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <stdexcept>

namespace quorvex::jsonschema {
namespace {

// Shared last step of CanonicalUri and ResolveUri, so both give the same text for the same URI;
// the path must be set before normalize and the fragment removed after it.
void Finish(boost::urls::url& url) {
  // The path is set before normalising: Boost.URL 1.81 writes "/./" when an
  // empty path of a normalised URL is set to "/".
  if (url.has_authority() && url.encoded_path().empty())
    url.set_encoded_path("/");
  url.normalize();
  // An empty fragment is dropped, so "s.json#" becomes "s.json"; a non-empty fragment stays.
  if (url.has_fragment() && url.encoded_fragment().empty())
    url.remove_fragment();
}

// Builds the exception message, e.g. Invalid("Base URI", "x y") gives: Base URI "x y" is not
// valid.
std::string Invalid(std::string_view what, std::string_view text) {
  return std::string(what) + " \"" + std::string(text) + "\" is not valid.";
}

}  // namespace

std::string CanonicalUri(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) throw std::invalid_argument(Invalid("Absolute URI", uri));
  boost::urls::url url(*parsed);
  Finish(url);
  return std::string(url.buffer());
}

std::string ResolveUri(std::string_view base, std::string_view reference) {
  auto parsed_base = boost::urls::parse_uri(base);
  if (!parsed_base) throw std::invalid_argument(Invalid("Base URI", base));
  auto parsed_ref = boost::urls::parse_uri_reference(reference);
  if (!parsed_ref)
    throw std::invalid_argument(Invalid("URI reference", reference));
  boost::urls::url result;
  // The reference is parsed and the base checked as absolute before this step; a failed resolution
  // is also reported against the reference.
  auto resolved = boost::urls::resolve(*parsed_base, *parsed_ref, result);
  if (!resolved)
    throw std::invalid_argument(Invalid("URI reference", reference));
  Finish(result);
  return std::string(result.buffer());
}

UriParts SplitFragment(std::string_view uri) {
  UriParts parts;
  // Only the first '#' splits; any later '#' stays in the fragment as written.
  auto hash = uri.find('#');
  if (hash == std::string_view::npos) {
    parts.base = std::string(uri);
    return parts;
  }
  parts.base = std::string(uri.substr(0, hash));
  auto encoded = uri.substr(hash + 1);
  parts.fragment.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // Value of one hex digit in either case, or -1 for any other character.
    auto hex = [](char h) -> int {
      if (h >= '0' && h <= '9') return h - '0';
      if (h >= 'a' && h <= 'f') return h - 'a' + 10;
      if (h >= 'A' && h <= 'F') return h - 'A' + 10;
      return -1;
    };
    // Decodes "%XY" only when two hex digits follow, e.g. "/x%25y" gives "/x%y"; a '%' without two
    // hex digits, such as "%zz" or a trailing "%4", is kept as it stands.
    if (c == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 &&
        hex(encoded[i + 2]) >= 0) {
      parts.fragment.push_back(
          static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2])));
      // Skips the two digits just decoded, so a decoded '%' is never decoded again.
      i += 2;
    } else {
      parts.fragment.push_back(c);
    }
  }
  return parts;
}

}  // namespace quorvex::jsonschema
