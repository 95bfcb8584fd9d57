#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "domain/entity_key.hpp"
#include "domain/schema.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/entity.hpp"

namespace quorvex::domains::entities {

class EntityDefinition;

// A reference from a definition's payloads to instances of another
// definition: `property_path` holds the referenced instance's id.
class EntityReference : public shared::domains::entities::Entity {
 public:
  std::shared_ptr<const EntityDefinition> entity_definition;
  std::string property_path;
};

// A kind of entity instance: its name, route slug, keys, filters, references
// and governing schema. Lists start empty. A definition read from the
// database carries a Schema with only its id set.
//
// Cached definitions are shared by concurrent requests as
// shared_ptr<const EntityDefinition>; the schema is the one field such a
// request may write (attaching the cached schema), so it is held atomically
// and set_schema() is allowed on a const definition. Everything else is
// read-only once shared.
class EntityDefinition : public shared::domains::entities::EntityWithID<Uuid> {
 public:
  EntityDefinition() = default;
  EntityDefinition(const EntityDefinition& other);
  EntityDefinition& operator=(const EntityDefinition& other);

  std::string name;
  std::string slug;
  bool is_active = false;
  std::vector<EntityKey> keys;
  std::vector<EntityFilter> filters;
  std::vector<EntityReference> entity_references;

  std::shared_ptr<const Schema> schema() const { return schema_.load(); }
  void set_schema(std::shared_ptr<const Schema> schema) const {
    schema_.store(std::move(schema));
  }

 private:
  mutable std::atomic<std::shared_ptr<const Schema>> schema_;
};

}  // namespace quorvex::domains::entities
