/*
 * Translates between "$schema" URIs and the Dialect enum. DialectFromUri drops one trailing '#'
 * and searches a fixed table in which drafts 6 and 7 appear under both http and https. DialectUri
 * returns a single fixed spelling per dialect, with '#' only for drafts 6 and 7.
 */
#include "jsonschema/dialect.hpp"

#include <array>

namespace quorvex::jsonschema {
namespace {

struct DialectName {
  Dialect dialect;
  std::string_view uri;  // without the optional trailing "#"
};

// Several URIs may name one dialect; since all entries are distinct, search order does not change
// the answer.
constexpr std::array<DialectName, 8> kNames = {{
    {Dialect::kDraft6, "http://json-schema.org/draft-06/schema"},
    {Dialect::kDraft6, "https://json-schema.org/draft-06/schema"},
    {Dialect::kDraft7, "http://json-schema.org/draft-07/schema"},
    {Dialect::kDraft7, "https://json-schema.org/draft-07/schema"},
    {Dialect::kDraft201909, "https://json-schema.org/draft/2019-09/schema"},
    {Dialect::kDraft202012, "https://json-schema.org/draft/2020-12/schema"},
    {Dialect::kDraftNext, "https://json-schema.org/draft/next/schema"},
    {Dialect::kV1, "https://json-schema.org/v1"},
}};

}  // namespace

std::optional<Dialect> DialectFromUri(std::string_view uri) {
  // Only one '#' is removed, so a URI ending in two of them does not match.
  if (!uri.empty() && uri.back() == '#') uri.remove_suffix(1);
  for (const auto& name : kNames) {
    if (name.uri == uri) return name.dialect;
  }
  return std::nullopt;
}

std::string_view DialectUri(Dialect dialect) {
  switch (dialect) {
    case Dialect::kDraft6:
      return "http://json-schema.org/draft-06/schema#";
    case Dialect::kDraft7:
      return "http://json-schema.org/draft-07/schema#";
    case Dialect::kDraft201909:
      return "https://json-schema.org/draft/2019-09/schema";
    case Dialect::kDraft202012:
      return "https://json-schema.org/draft/2020-12/schema";
    case Dialect::kDraftNext:
      return "https://json-schema.org/draft/next/schema";
    case Dialect::kV1:
      return "https://json-schema.org/v1";
  }
  // Reached only for a value that no enumerator names; the empty view matches no table entry.
  return {};
}

}  // namespace quorvex::jsonschema
