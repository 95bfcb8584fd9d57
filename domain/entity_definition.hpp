#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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
//
// `entity_definition_id` is what is stored and always set. The referenced
// definition itself is reached through `entity_definition`, a NON-owning
// pointer that stays null until a load resolves it. A load (the definition
// service's get) owns every definition it reads in one arena and hands each
// out as a shared_ptr aliasing that arena, so the pointer is valid for as
// long as any definition of the same load is held. Two references to one
// definition, cycles included, point at the same object; nothing owns in a
// circle. Copying a definition copies these pointers: a copy that may
// outlive its load must clear or re-resolve its references.
// `property_path` is nothing when a request gave none; the store refuses
// such a reference, so one read back always has it.
class EntityReference : public shared::domains::entities::Entity {
 public:
  Uuid entity_definition_id{};
  const EntityDefinition* entity_definition = nullptr;
  std::optional<std::string> property_path;
};

// Holds a definition's schema so that requests sharing one cached definition
// may attach the schema while others read it: loads and stores are atomic,
// and the holder is copyable and movable (both take the other's current
// value) so the definition itself can default its special members.
class SchemaSlot {
 public:
  SchemaSlot() = default;
  SchemaSlot(const SchemaSlot& other) noexcept : schema_(other.Load()) {}
  SchemaSlot& operator=(const SchemaSlot& other) noexcept {
    if (this != &other) Store(other.Load());
    return *this;
  }

  std::shared_ptr<const Schema> Load() const noexcept { return schema_.load(); }
  void Store(std::shared_ptr<const Schema> schema) const noexcept {
    schema_.store(std::move(schema));
  }

 private:
  mutable std::atomic<std::shared_ptr<const Schema>> schema_;
};

// A kind of entity instance: its name, route slug, keys, filters, references
// and governing schema. Lists start empty. A definition read from the
// database carries a Schema with only its id set. `name` and `slug` are
// nothing when a request gave none; the store refuses such a definition, so
// one read back always has both.
//
// Cached definitions are shared by concurrent requests as
// shared_ptr<const EntityDefinition>; the schema is the one field such a
// request may write (attaching the cached schema), so set_schema() is
// allowed on a const definition. Everything else is read-only once shared.
class EntityDefinition : public shared::domains::entities::EntityWithID<Uuid> {
 public:
  std::optional<std::string> name;
  std::optional<std::string> slug;
  bool is_active = false;
  std::vector<EntityKey> keys;
  std::vector<EntityFilter> filters;
  std::vector<EntityReference> entity_references;

  std::shared_ptr<const Schema> schema() const { return schema_.Load(); }
  void set_schema(std::shared_ptr<const Schema> schema) const {
    schema_.Store(std::move(schema));
  }

 private:
  SchemaSlot schema_;
};

static_assert(std::is_nothrow_move_constructible_v<EntityDefinition>);
static_assert(std::is_nothrow_move_assignable_v<EntityDefinition>);

}  // namespace quorvex::domains::entities
