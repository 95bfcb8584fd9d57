#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entity_definition.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/enums.hpp"

namespace quorvex::infrastructure::repositories {

// The tables every entity definition owns, and the names that key names
// and key paths become in them. Key names and paths are written into SQL
// unquoted, so everything here either produces a plain identifier or
// refuses the definition. Stateless free functions.

// "entity_" + the definition id as 32 lower-case hex digits.
std::string EntityTableName(const Uuid& definition_id);
// EntityTableName + "_index".
std::string EntityIndexTableName(const Uuid& definition_id);

// One column of a definition's index table: key number `key_index`, its
// path number `path_index`, named by EntityKey::GetColumnName; an array
// column when the path holds "[*]".
struct KeyColumn {
  std::string name;
  std::size_t key_index = 0;
  std::size_t path_index = 0;
  bool is_array = false;
};

// The key column list: every key in order, each of its paths in order.
std::vector<KeyColumn> GetKeyColumns(
    const domains::entities::EntityDefinition& definition);

// Throws BusinessException (code 1000) with one detail per key, of any of
// the definitions, whose name or the last segment of one of whose paths
// (without "[*]") is not a plain identifier (database::IsPlainIdentifier).
// Checks nothing else.
void CheckKeyIdentifiers(
    std::span<const domains::entities::EntityDefinition> definitions);

// The column type of a key property: date, timestamp(6) with time zone,
// DOUBLE PRECISION, INTEGER (also for IntegerArray), UUID, TEXT, BOOLEAN.
// Any other type throws NotSupportedError "Type 'Ulid' is not
// supported.".
std::string GetDabaseType(shared::domains::entities::PropertyType type);

// The statements that create a definition's two tables and key indexes.
// `indexes` holds one CREATE INDEX per key, each ending with ";", and is
// empty for a definition without keys.
struct EntityTablesDdl {
  std::string payload_table;
  std::string index_table;
  std::string indexes;
};

// Builds the statements for `definition`, which must carry its full schema
// (the key paths' types come from it). Checks the identifier rule itself
// (BusinessException as CheckKeyIdentifiers) before anything else; a path
// type that cannot be derived or has no column type throws the failure of
// Schema::GetPropertyType or GetDabaseType. Duplicate columns or index
// names are left for the database to refuse.
EntityTablesDdl BuildEntityTablesDdl(
    const domains::entities::EntityDefinition& definition);

}  // namespace quorvex::infrastructure::repositories
