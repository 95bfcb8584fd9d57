/*
 * Reads and rewrites the reference nodes inside JSON payloads, and bounds how deep nested
 * references are expanded. A node's "id" and "version" are read as UUIDs, an expanded instance is
 * wrapped as id, version and payload, and that wrapper is written back at the node's path.
 */
#include "application/services/entity_references.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::application::services {

namespace extensions = shared::infrastructure::extensions;

namespace {

// The string check comes first, so a number here raises the wrong-kind error instead of a UUID
// format error.
Uuid ReadUuid(const json::Value& node, std::string_view name) {
  const json::Value& value = extensions::GetProperty(node, name);
  if (!value.is_string()) extensions::ThrowWrongKind("String", value);
  return Uuid::ParseStrictOrThrow(value.as_string());
}

}  // namespace

ReferenceTarget ReadReferenceTarget(const json::Value& payload,
                                    std::string_view path) {
  const std::vector<std::string> names =
      extensions::SkipRootIndicatorAndSplitPath(path);
  // Only the first node the path reaches is read.
  const json::Value& node = *extensions::FindElementsByPath(payload, names)[0];
  ReferenceTarget target;
  // "id" is read before "version", so a missing "id" is reported even when "version" is also
  // invalid.
  target.id = ReadUuid(node, "id");
  target.version = ReadUuid(node, "version");
  return target;
}

json::Value WrapReferencedInstance(
    const domains::entities::EntityInstance& referenced) {
  json::Value wrapped = json::Value::MakeObject();
  wrapped.Add("id", json::Value(referenced.id.ToString()));
  wrapped.Add("version", json::Value(referenced.version.ToString()));
  wrapped.Add("payload", referenced.payload);
  return wrapped;
}

void ReplaceReference(json::Value& tree, std::string_view path,
                      json::Value value) {
  const std::vector<std::string> names =
      extensions::SkipRootIndicatorAndSplitPath(path);
  for (json::Value* node : extensions::FindNodesByPath(tree, names)) {
    *node = std::move(value);
  }
}

bool ExpansionChain::Allows(const ReferenceTarget& target) const {
  // Depth is checked before repeats: at size 10 every target is refused. Below that, a target is
  // refused only when the same id and version pair is already in the chain.
  return chain_.size() < kMaxDepth &&
         std::find(chain_.begin(), chain_.end(), target) == chain_.end();
}

}  // namespace quorvex::application::services
