/*
 * Keeps schema documents by the canonical URI they were added under, and separately indexes every
 * identifier each document yields, so a URI can be looked up as a value inside a document. Add
 * canonicalises the URI and drops its fragment, refuses a second, different document under the
 * same URI, builds the document with MakeDocument, and then fills both maps. Contains looks in
 * this registry first and then in the lazily built registry of embedded meta-schemas.
 */
#include <stdexcept>

#include "jsonschema/embedded.hpp"
#include "jsonschema/registry_impl.hpp"
#include "jsonschema/uri.hpp"
#include "platform/json/reader.hpp"

namespace quorvex::jsonschema {

SchemaRegistry::SchemaRegistry() : impl_(std::make_unique<Impl>()) {}
SchemaRegistry::~SchemaRegistry() = default;
SchemaRegistry::SchemaRegistry(SchemaRegistry&&) noexcept = default;
SchemaRegistry& SchemaRegistry::operator=(SchemaRegistry&&) noexcept = default;

void SchemaRegistry::Add(std::string_view uri, json::Value document,
                         Dialect default_dialect) {
  std::string canonical;
  try {
    canonical = SplitFragment(CanonicalUri(uri)).base;
  } catch (const std::invalid_argument&) {
    throw SchemaReadError("Schema URI \"" + std::string(uri) +
                          "\" is not an absolute URI.");
  }
  if (auto it = impl_->by_retrieval_uri.find(canonical);
      it != impl_->by_retrieval_uri.end()) {
    // Adding an equal document again is a no-op; only a different one under the same URI is an
    // error.
    if (it->second->root == document) return;
    throw SchemaReadError("Another schema is already registered as \"" +
                          canonical + "\".");
  }
  auto doc =
      internal::MakeDocument(std::move(document), canonical, default_dialect);
  impl_->by_retrieval_uri.emplace(canonical, doc);
  // emplace leaves an identifier that is already indexed untouched, so an earlier document keeps
  // it.
  for (const auto& [id, value] : doc->identifiers)
    impl_->identifiers.emplace(id, RegistryEntry{doc, value});
}

void SchemaRegistry::Add(json::Value document, Dialect default_dialect) {
  const json::Value* id = document.Find("$id");
  if (id == nullptr || !id->is_string())
    throw SchemaReadError("Schema has no \"$id\" to register it under.");
  std::string uri = id->as_string();
  Add(uri, std::move(document), default_dialect);
}

bool SchemaRegistry::Contains(std::string_view uri) const {
  std::string canonical;
  try {
    // The fragment is kept here, so "uri#anchor" finds an anchor in the identifier index.
    canonical = CanonicalUri(uri);
  } catch (const std::invalid_argument&) {
    return false;
  }
  if (impl_->Find(canonical) != nullptr) return true;
  // The address check keeps the builtin registry from searching itself a second time.
  return this != &internal::BuiltinRegistry() &&
         internal::RegistryAccess::Get(internal::BuiltinRegistry())
             .Find(canonical);
}

namespace internal {

const SchemaRegistry& BuiltinRegistry() {
  // A function-local static, built once on first call even when several threads call at once.
  static const SchemaRegistry registry = [] {
    SchemaRegistry r;
    for (std::size_t i = 0; i < kEmbeddedMetaSchemaCount; ++i) {
      json::Value doc = json::Parse(kEmbeddedMetaSchemas[i].text);
      const json::Value* schema = doc.Find("$schema");
      // Each meta-schema is read in the dialect named by its own "$schema".
      Dialect dialect = DialectFromUri(schema->as_string()).value();
      r.Add(std::move(doc), dialect);
    }
    return r;
  }();
  return registry;
}

}  // namespace internal
}  // namespace quorvex::jsonschema
