#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jsonschema/document.hpp"
#include "jsonschema/schema.hpp"

namespace quorvex::jsonschema {

// What a canonical URI names in a registry: a value inside a document.
struct RegistryEntry {
  std::shared_ptr<const internal::Document> document;
  const json::Value* value = nullptr;
};

struct SchemaRegistry::Impl {
  std::unordered_map<std::string, std::shared_ptr<const internal::Document>>
      by_retrieval_uri;
  std::unordered_map<std::string, RegistryEntry> identifiers;

  const RegistryEntry* Find(const std::string& canonical) const {
    auto it = identifiers.find(canonical);
    return it == identifiers.end() ? nullptr : &it->second;
  }
};

namespace internal {

// The embedded meta-schemas of every supported dialect, built on first use.
const SchemaRegistry& BuiltinRegistry();
struct RegistryAccess {
  static const SchemaRegistry::Impl& Get(const SchemaRegistry& registry) {
    return *registry.impl_;
  }
};

}  // namespace internal
}  // namespace quorvex::jsonschema
