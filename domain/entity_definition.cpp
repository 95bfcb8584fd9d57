/*
 * Copies a definition field by field, reading the source schema through its atomic accessor;
 * assignment writes it through set_schema and skips self-assignment. A copy shares the same Schema
 * object and the same non-owning reference pointers.
 */
#include "domain/entity_definition.hpp"

namespace quorvex::domains::entities {

EntityDefinition::EntityDefinition(const EntityDefinition& other)
    : EntityWithID(other),
      name(other.name),
      slug(other.slug),
      is_active(other.is_active),
      keys(other.keys),
      filters(other.filters),
      entity_references(other.entity_references),
      schema_(other.schema()) {}

EntityDefinition& EntityDefinition::operator=(const EntityDefinition& other) {
  if (this != &other) {
    EntityWithID::operator=(other);
    name = other.name;
    slug = other.slug;
    is_active = other.is_active;
    keys = other.keys;
    filters = other.filters;
    entity_references = other.entity_references;
    set_schema(other.schema());
  }
  return *this;
}

}  // namespace quorvex::domains::entities
