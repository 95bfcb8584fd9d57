/*
 * Works out which fields an entity-instance query may name and binds a Get to them. A definition's
 * filters come first, each mapped to a key column and to a type read from the attached schema,
 * followed by the fixed id and version fields. The shared-definition overload caches those fields
 * per thread, keyed by definition address and checked against weak pointers.
 */
#include "application/services/entity_instance_fields.hpp"

#include <string_view>
#include <unordered_map>

#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::application::services {

namespace entities = shared::domains::entities;
using domains::entities::EntityDefinition;
using domains::entities::EntityFilter;

const std::array<entities::FieldType, 2>& EntityInstanceBuiltInFields() {
  // Built once on first call and returned by reference, so every caller reads the same array.
  static const std::array<entities::FieldType, 2> fields = {
      entities::FieldType{"id", "e.entity_id", entities::PropertyType::kGuid,
                          false},
      entities::FieldType{"version", "e.version", entities::PropertyType::kGuid,
                          false},
  };
  return fields;
}

namespace {

entities::FieldType FilterField(const EntityDefinition& definition,
                                const EntityFilter& filter) {
  entities::FieldType field;
  // A filter without a name or a path is listed, matches nothing and
  // binds to no key column.
  field.name = filter.name.value_or("");
  if (!filter.property_path.has_value()) return field;
  const std::string& path = *filter.property_path;
  // Set from the path alone, so a filter whose path matches no key path can still be an array.
  field.is_array = path.find("[*]") != std::string::npos;
  for (const auto& key : definition.keys) {
    // Key paths are compared exactly; the index k picks both the column name and the schema type
    // of that path within the key.
    for (std::size_t k = 0; k < key.property_paths.size(); ++k) {
      if (key.property_paths[k] != path) continue;
      const auto schema = definition.schema();
      // The schema is needed only once a path matches, so a definition with no schema still works
      // while no filter matches a key path.
      if (schema == nullptr) {
        throw shared::infrastructure::exceptions::InvalidOperationError(
            "The entity definition has no schema attached.");
      }
      field.column = key.GetColumnName(k);
      field.property_type = schema->GetPropertyType(key, k);
      return field;
    }
  }
  return field;
}

}  // namespace

std::vector<entities::FieldType> EntityInstanceAllowedFields(
    const EntityDefinition& definition) {
  std::vector<entities::FieldType> fields;
  // Two extra slots for the built-in fields appended last.
  fields.reserve(definition.filters.size() + 2);
  for (const EntityFilter& filter : definition.filters) {
    fields.push_back(FilterField(definition, filter));
  }
  for (const auto& field : EntityInstanceBuiltInFields()) {
    fields.push_back(field);
  }
  return fields;
}

namespace {

// Whether `kept` still names the live object `current` is.
template <class T>
bool SameObject(const std::weak_ptr<const T>& kept,
                const std::shared_ptr<const T>& current) {
  // A dead weak pointer never matches, so a new object at a reused address is not taken for the
  // old one; owner_before failing both ways means the same control block.
  return current != nullptr && !kept.expired() && !kept.owner_before(current) &&
         !current.owner_before(kept);
}

// Per-thread entry limit: a 257th distinct definition clears all 256 entries and starts over,
// rather than evicting one.
constexpr std::size_t kKeptDefinitions = 256;

}  // namespace

void SetFiltersType(entities::Get& get,
                    const std::shared_ptr<const EntityDefinition>& definition) {
  struct Kept {
    std::weak_ptr<const EntityDefinition> definition;
    std::weak_ptr<const domains::entities::Schema> schema;
    std::vector<entities::FieldType> fields;
  };
  // Keyed by raw address; the weak pointers reveal when that address now holds another definition,
  // or when the schema in hand differs.
  thread_local std::unordered_map<const EntityDefinition*, Kept> kept;
  const std::shared_ptr<const domains::entities::Schema> schema =
      definition->schema();
  auto found = kept.find(definition.get());
  if (found == kept.end() ||
      !SameObject(found->second.definition, definition) ||
      !SameObject(found->second.schema, schema)) {
    // Worked out first, so that a definition whose fields fail keeps
    // nothing and fails again next time.
    std::vector<entities::FieldType> fields =
        EntityInstanceAllowedFields(*definition);
    if (found == kept.end() && kept.size() >= kKeptDefinitions) kept.clear();
    found = kept.insert_or_assign(definition.get(),
                                  Kept{definition, schema, std::move(fields)})
                .first;
  }
  get.SetFiltersType(found->second.fields);
}

// Uncached overload: the fields are worked out again on every call.
void SetFiltersType(entities::Get& get, const EntityDefinition& definition) {
  const std::vector<entities::FieldType> fields =
      EntityInstanceAllowedFields(definition);
  get.SetFiltersType(fields);
}

}  // namespace quorvex::application::services
