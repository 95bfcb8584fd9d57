// URIs and IRIs. Boost.URL parses the RFC 3986 grammar; an IRI is checked
// by percent-encoding its non-ASCII characters (which must be ucschar, or
// iprivate inside the query) and parsing the resulting URI.

#include <algorithm>
#include <boost/url/parse.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "jsonschema/format_internal.hpp"

namespace quorvex::jsonschema::format_internal {
namespace {

// What the parser lets through but RFC 3986 does not: a second "@" in the
// authority, a port that is not all digits, and a path after the authority
// that does not start with "/" (it takes "host:abc/x" as host, empty port
// and path "abc/x").
bool IsStrictAuthority(std::string_view authority, std::string_view path) {
  if (!path.empty() && !path.starts_with('/')) return false;
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    if (authority.find('@', at + 1) != std::string_view::npos) return false;
    authority.remove_prefix(at + 1);
  }
  std::size_t port = 0;
  if (authority.starts_with('[')) {
    port = authority.find(']');
    if (port == std::string_view::npos) return false;
    ++port;
  } else {
    port = authority.find(':');
    if (port == std::string_view::npos) return true;
  }
  const std::string_view rest = authority.substr(port);
  if (rest.empty()) return true;
  return rest.front() == ':' &&
         std::all_of(rest.begin() + 1, rest.end(), IsAsciiDigit);
}

// The parser takes only a lower-case "v" to open an IPvFuture host, which
// the grammar matches without regard to case.
std::string LowerIpvFutureMarker(std::string_view text) {
  std::string copy(text);
  std::size_t start = 0;
  const std::size_t delimiter = text.find_first_of(":/?#");
  if (delimiter != std::string_view::npos && text[delimiter] == ':') {
    start = delimiter + 1;
  }
  if (text.substr(start, 2) != "//") return copy;
  start += 2;
  const std::size_t end =
      std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.substr(start, end - start).find('@');
  const std::size_t host =
      at == std::string_view::npos ? start : start + at + 1;
  if (text.substr(host, 2) == "[V") copy[host + 1] = 'v';
  return copy;
}

bool IsUriText(std::string_view input, bool reference) {
  const std::string text = LowerIpvFutureMarker(input);
  const auto parsed = reference ? boost::urls::parse_uri_reference(text)
                                : boost::urls::parse_uri(text);
  return parsed.has_value() && (!parsed->has_authority() ||
                                IsStrictAuthority(parsed->encoded_authority(),
                                                  parsed->encoded_path()));
}

// The URI an IRI maps to, or nothing when it holds a character no IRI may.
std::optional<std::string> IriToUri(std::string_view text) {
  const std::size_t fragment = text.find('#');
  const std::size_t query = text.find('?');
  const bool has_query =
      query != std::string_view::npos &&
      (fragment == std::string_view::npos || query < fragment);
  std::string uri;
  uri.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = NextCodePoint(text, pos);
    if (!c) return std::nullopt;
    if (*c < 0x80) {
      uri.push_back(static_cast<char>(*c));
      continue;
    }
    const bool in_query =
        has_query && start > query &&
        (fragment == std::string_view::npos || start < fragment);
    if (!IsUcsChar(*c) && !(in_query && IsIriPrivate(*c))) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = start; i < pos; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri;
}

bool IsIriText(std::string_view text, bool reference) {
  const std::optional<std::string> uri = IriToUri(text);
  return uri && IsUriText(*uri, reference);
}

}  // namespace

bool IsUri(std::string_view text) { return IsUriText(text, false); }
bool IsUriReference(std::string_view text) { return IsUriText(text, true); }
bool IsIri(std::string_view text) { return IsIriText(text, false); }
bool IsIriReference(std::string_view text) { return IsIriText(text, true); }

}  // namespace quorvex::jsonschema::format_internal
