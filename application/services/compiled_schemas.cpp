/*
 * Keeps compiled schemas keyed by schema id under a reader-writer lock. Find takes the lock shared
 * and Add takes it exclusively, and an entry answers only for the exact Schema object it was
 * stored with.
 */
#include "application/services/compiled_schemas.hpp"

#include <mutex>
#include <utility>

namespace quorvex::application::services {

std::shared_ptr<const jsonschema::Schema> CompiledSchemas::Find(
    const std::shared_ptr<const domains::entities::Schema>& schema) const {
  std::shared_lock lock(mutex_);
  const auto it = entries_.find(schema->id);
  if (it == entries_.end() || it->second.source != schema) return nullptr;
  return it->second.compiled;
}

std::shared_ptr<const jsonschema::Schema> CompiledSchemas::Add(
    std::shared_ptr<const domains::entities::Schema> schema,
    jsonschema::Schema compiled) {
  auto kept = std::make_shared<const jsonschema::Schema>(std::move(compiled));
  // The schema is wrapped and its id copied before locking, so the exclusive section holds only
  // the map write; the id must be read before `schema` is moved into the entry.
  const Uuid id = schema->id;
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(id, Entry{std::move(schema), kept});
  return kept;
}

}  // namespace quorvex::application::services
