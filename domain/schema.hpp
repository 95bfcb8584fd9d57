#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/value.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/entity.hpp"
#include "shared/domain/enums.hpp"

namespace quorvex::domains::entities {

struct EntityKey;

// A stored JSON Schema document. `definition_id` is the document's "$id" in
// its canonical text form, `definition_version` its "version". A plain value
// owned by its creator; the cached ones are shared read-only.
class Schema : public shared::domains::entities::EntityWithID<Uuid> {
 public:
  std::string definition_id;
  std::string definition_version;
  json::Value definition;
  bool is_active = false;

  // The schema node that describes the property at `path` below `node`:
  // nodes of "type" "array" are entered through their "items" (whether or
  // not the path says "[*]"), others through "properties". Missing members
  // throw KeyNotFoundError, members of the wrong kind
  // InvalidOperationError. The result refers into `node`.
  static const json::Value& GetPropertyByPath(const json::Value& node,
                                              std::string_view path);

  // The value type of `key`'s path number `index` in this schema: a string
  // with format date, date-time, uuid or ulid gives Date, DateTime, Guid or
  // Ulid; an array of integers gives IntegerArray; any other array the type
  // of its items; string, integer, number and boolean give String, Integer,
  // Number and Boolean. Anything else throws NotSupportedError
  // "Unsupported property type '<type>' with format '<format>' in the JSON
  // structure.".
  shared::domains::entities::PropertyType GetPropertyType(
      const EntityKey& key, std::size_t index) const;

  friend bool operator==(const Schema&, const Schema&) = default;
};

}  // namespace quorvex::domains::entities
