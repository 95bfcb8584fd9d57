/*
 * Checks the canonical form and resolution of URIs against fixed examples, and the
 * percent-decoding done by SplitFragment.
 */
#include "jsonschema/uri.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex::jsonschema {
namespace {

TEST(Uri, CanonicalFormIsNormalised) {
  struct Case {
    const char* input;
    const char* canonical;
  };
  // Shows each rule of the canonical form: scheme and host lower-cased, "/" added for an empty
  // path, dot segments removed, "%7E" decoded to '~', an empty fragment dropped, and a URN path
  // kept as it stands.
  const Case cases[] = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"http://example.com/a/./b/../c.json", "http://example.com/a/c.json"},
      {"http://example.com/%7Euser", "http://example.com/~user"},
      {"http://example.com/s.json#", "http://example.com/s.json"},
      {"http://example.com/s.json#/a%7e0", "http://example.com/s.json#/a~0"},
      {"urn:uuid:DEADBEEF-1234-ffff-ffff-4321feebdaed",
       "urn:uuid:DEADBEEF-1234-ffff-ffff-4321feebdaed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CanonicalUri(c.input), c.canonical) << c.input;
  // Both a relative reference and a host containing a space are rejected.
  EXPECT_THROW(CanonicalUri("relative/path.json"), std::invalid_argument);
  EXPECT_THROW(CanonicalUri("http://exa mple.com/"), std::invalid_argument);
}

TEST(Uri, ReferencesResolveByRfc3986) {
  EXPECT_EQ(ResolveUri("http://a/b/c/d.json", "e.json"), "http://a/b/c/e.json");
  EXPECT_EQ(ResolveUri("http://a/b/c/d.json", "../e.json#x"),
            "http://a/b/e.json#x");
  EXPECT_EQ(ResolveUri("http://a/b/c/d.json", "#/definitions/x"),
            "http://a/b/c/d.json#/definitions/x");
  EXPECT_EQ(ResolveUri("urn:example:root", "#foo"), "urn:example:root#foo");
  // "%25" decodes to '%' and "%22" to a double quote, and the decoded '%' is not decoded again.
  UriParts parts = SplitFragment("http://a/b.json#/x%25y/%22");
  EXPECT_EQ(parts.base, "http://a/b.json");
  EXPECT_EQ(parts.fragment, "/x%y/\"");
}

}  // namespace
}  // namespace quorvex::jsonschema
