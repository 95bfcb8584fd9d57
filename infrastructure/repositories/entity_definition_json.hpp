#pragma once

#include <span>
#include <string>
#include <vector>

#include "domain/entity_key.hpp"
#include "platform/json/value.hpp"

namespace quorvex::infrastructure::repositories {

// The stored JSON forms of a definition's keys and filters (the jsonb
// columns keys and filters of entity_definition). Keys are an array of
// {"name", "propertyPaths", "unique"} objects, filters an array of
// {"name", "propertyPath"} objects, members in that order and always all
// written. These forms belong to the database, not to the HTTP contracts:
// on reading, member names match exactly as written (letter case counts),
// other members are skipped, and a later duplicate wins. Stateless.

std::string WriteKeys(std::span<const domains::entities::EntityKey> keys);
std::string WriteFilters(
    std::span<const domains::entities::EntityFilter> filters);

// JSON null (or an undefined value, a NULL column) reads as an empty list; a
// null text or list member as empty. Anything else that does not fit the
// form (not an array, an element that is not an object, a member of the
// wrong kind) throws json::ParseError.
std::vector<domains::entities::EntityKey> ReadKeys(const json::Value& value);
std::vector<domains::entities::EntityFilter> ReadFilters(
    const json::Value& value);

}  // namespace quorvex::infrastructure::repositories
