#pragma once

#include <array>
#include <memory>
#include <vector>

#include "domain/entity_definition.hpp"
#include "shared/domain/field_type.hpp"
#include "shared/domain/get.hpp"

namespace quorvex::application::services {

// The fields every instance query knows, after the definition's filters:
// "id" (e.entity_id) and "version" (e.version), both Guid.
const std::array<shared::domains::entities::FieldType, 2>&
EntityInstanceBuiltInFields();

// The allowed fields of an instance query over `definition`: one per filter,
// in order (the column and type of the first key path equal to the filter's
// path, or "" and None when no key path is; an array when the path holds
// "[*]"), then the built-in fields. Reads the attached schema for every
// filter that matches a key path; throws InvalidOperationError when
// none is attached then.
std::vector<shared::domains::entities::FieldType> EntityInstanceAllowedFields(
    const domains::entities::EntityDefinition& definition);

// Binds every condition and ordering item of `get` to the first allowed
// field whose name matches without regard to ASCII case, so a filter shadows
// a built-in field of the same name. A name without a field fails
// (Get::SetFiltersType).
void SetFiltersType(shared::domains::entities::Get& get,
                    const domains::entities::EntityDefinition& definition);
// The same for a shared definition, whose fields are worked out once: each
// thread keeps the fields of the definitions it bound last, each with the
// schema they were read from, and uses them while that definition and
// that schema are the ones in hand (a definition and its attached schema
// do not change once shared).
void SetFiltersType(
    shared::domains::entities::Get& get,
    const std::shared_ptr<const domains::entities::EntityDefinition>&
        definition);

}  // namespace quorvex::application::services
