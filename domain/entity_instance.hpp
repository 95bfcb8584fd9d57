#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/entity_definition.hpp"
#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/entity.hpp"

namespace quorvex::domains::entities {

// A key value taken from a payload: nothing (a number beyond the double
// range), a number, a text or a boolean.
using ElementValue = std::variant<std::monostate, double, std::string, bool>;

// One stored version of an entity: `id` is the entity id, `version` the
// version id. A definition read with the instance carries only its id and
// its schema's id until the service attaches the cached one.
class EntityInstance : public shared::domains::entities::EntityWithID<Uuid> {
 public:
  Uuid version;
  std::shared_ptr<const EntityDefinition> entity_definition;
  json::Value payload;

  // Every value at `path` in `element`, in document order. A segment with
  // "[*]" followed by more segments fans out over that array's items; a
  // last segment that names an array gives each of its items ("$.tags" and
  // "$.tags[*]" alike). A missing property throws KeyNotFoundError, a
  // step through a value of the wrong kind InvalidOperationError.
  static std::vector<ElementValue> GetEntityValues(const json::Value& element,
                                                   std::string_view path);

  // A number as a double (nothing when it does not fit one), a string's
  // text, or a boolean; other kinds throw NotSupportedError
  // "Unsupported JsonElement ValueKind 'Null' in the JSON structure.".
  static ElementValue GetElementValue(const json::Value& element);
};

}  // namespace quorvex::domains::entities
