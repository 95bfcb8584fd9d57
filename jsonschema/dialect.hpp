#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::jsonschema {

// The JSON Schema dialects this library evaluates. Each schema resource is
// evaluated under its own dialect, chosen by its "$schema".
enum class Dialect : std::uint8_t {
  kDraft6,
  kDraft7,
  kDraft201909,
  kDraft202012,
  // The draft in progress, in its two spellings: the working name it had
  // until late 2025 and the stable-series name it has had since.
  kDraftNext,
  kV1,
};

// The dialect a "$schema" URI names, with or without a trailing "#"
// (and with "http" or "https" for the two older drafts); nothing for any
// other URI.
std::optional<Dialect> DialectFromUri(std::string_view uri);

// The meta-schema URI of a dialect, as that dialect's meta-schema spells its
// "$id" ("http://json-schema.org/draft-07/schema#", ...).
std::string_view DialectUri(Dialect dialect);

}  // namespace quorvex::jsonschema
