#pragma once

#include <cstddef>
#include <string_view>

namespace quorvex::jsonschema::internal {

// A file compiled into the library (the official meta-schemas).
struct EmbeddedText {
  std::string_view name;
  std::string_view text;
};

extern const EmbeddedText kEmbeddedMetaSchemas[];
extern const std::size_t kEmbeddedMetaSchemaCount;

}  // namespace quorvex::jsonschema::internal
