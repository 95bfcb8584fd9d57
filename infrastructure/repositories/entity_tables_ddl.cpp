/*
 * Generates the CREATE statements for an entity definition's payload table, its key index table
 * and one index per key. Key names and the last segment of key paths are written into SQL
 * unquoted, so every builder path first runs the plain-identifier check and refuses the whole
 * definition before any text is assembled. GetKeyColumns flattens keys times paths into the column
 * list. BuildEntityTablesDdl types each column through the definition's schema and GetDabaseType,
 * then derives each index's columns, GIN use and uniqueness from the key.
 */
#include "infrastructure/repositories/entity_tables_ddl.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "domain/payload_path.hpp"
#include "platform/text/ascii.hpp"
#include "shared/infrastructure/db/sql_text.hpp"
#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityKey;
using shared::domains::entities::PropertyType;
using shared::infrastructure::database::IsPlainIdentifier;
using shared::infrastructure::exceptions::BusinessException;
using shared::infrastructure::exceptions::Error;
using shared::infrastructure::exceptions::ErrorCode;
using shared::infrastructure::exceptions::ErrorDetail;
using shared::infrastructure::exceptions::NotSupportedError;

// The part of a path that becomes the end of a column name.
std::string LastSegment(std::string_view path) {
  // Takes the text after the last dot with '[*]' removed. So '$.meta.Region' gives 'Region',
  // '$.tags[*]' gives 'tags', 'qty' stays whole, '$' stays '$', and '$.a.' gives an empty segment.
  const std::size_t dot = path.rfind('.');
  return domains::entities::WithoutArrayMarks(
      dot == std::string_view::npos ? path : path.substr(dot + 1));
}

// A key with no paths passes if its name alone is a plain identifier.
bool KeyFollowsRule(const EntityKey& key) {
  if (!IsPlainIdentifier(key.name)) return false;
  for (const std::string& path : key.property_paths) {
    if (!IsPlainIdentifier(LastSegment(path))) return false;
  }
  return true;
}

std::vector<ErrorDetail> KeyIdentifierProblems(
    std::span<const EntityDefinition> definitions) {
  std::vector<ErrorDetail> details;
  for (const EntityDefinition& definition : definitions) {
    for (const EntityKey& key : definition.keys) {
      if (KeyFollowsRule(key)) continue;
      // One detail per offending key, even when both its name and a path fail; a definition
      // without a name is shown as ''.
      details.emplace_back(
          "The key '" + key.name + "' of the entity definition '" +
          definition.name.value_or("") +
          "' may hold only the letters A-Z and a-z, the digits 0-9 and '_' "
          "in its name and in the last segment of each property path.");
    }
  }
  return details;
}

}  // namespace

std::string EntityTableName(const Uuid& definition_id) {
  return "entity_" + definition_id.ToHex32();
}

std::string EntityIndexTableName(const Uuid& definition_id) {
  return EntityTableName(definition_id) + "_index";
}

std::vector<KeyColumn> GetKeyColumns(const EntityDefinition& definition) {
  std::vector<KeyColumn> columns;
  // Columns follow key order, then path order within a key. The key and path indexes are kept so
  // the builder can look the key up again and ask the schema for that path's type.
  for (std::size_t k = 0; k < definition.keys.size(); ++k) {
    const EntityKey& key = definition.keys[k];
    for (std::size_t p = 0; p < key.property_paths.size(); ++p) {
      columns.push_back(
          {key.GetColumnName(p), k, p,
           domains::entities::HasArrayMark(key.property_paths[p])});
    }
  }
  return columns;
}

void CheckKeyIdentifiers(std::span<const EntityDefinition> definitions) {
  std::vector<ErrorDetail> details = KeyIdentifierProblems(definitions);
  if (!details.empty()) {
    // All problems across all definitions are gathered before throwing, so one error lists every
    // offending key.
    throw BusinessException(
        Error(ErrorCode::kInvalidRequest, std::move(details)));
  }
}

std::string GetDabaseType(PropertyType type) {
  switch (type) {
    case PropertyType::kDate:
      return "date";
    case PropertyType::kDateTime:
      return "timestamp(6) with time zone";
    case PropertyType::kNumber:
      return "DOUBLE PRECISION";
    case PropertyType::kInteger:
    // An integer array column uses the element type; the array brackets are added by the caller
    // from KeyColumn::is_array. Any unlisted type reaches the default branch and throws.
    case PropertyType::kIntegerArray:
      return "INTEGER";
    case PropertyType::kGuid:
      return "UUID";
    case PropertyType::kString:
      return "TEXT";
    case PropertyType::kBoolean:
      return "BOOLEAN";
    default:
      throw NotSupportedError(
          "Type '" + std::string(shared::domains::entities::Name(type)) +
          "' is not supported.");
  }
}

EntityTablesDdl BuildEntityTablesDdl(const EntityDefinition& definition) {
  // This must run before anything else, since later steps splice key names and path segments into
  // SQL.
  CheckKeyIdentifiers(std::span<const EntityDefinition>(&definition, 1));
  const std::shared_ptr<const domains::entities::Schema> schema =
      definition.schema();
  // Column types come only from the schema, so a definition without one cannot be built.
  if (schema == nullptr) {
    throw std::invalid_argument(
        "The entity definition carries no schema to type its key columns.");
  }
  const std::string table = EntityTableName(definition.id);
  const std::string index_table = EntityIndexTableName(definition.id);

  EntityTablesDdl ddl;
  ddl.payload_table =
      "CREATE TABLE " + table +
      " (entity_id UUID NOT NULL, version UUID NOT NULL, schema_id UUID NOT "
      "NULL, entity_definition_id UUID NOT NULL, is_latest BOOLEAN NOT NULL, "
      "payload JSONB NOT NULL, created_at TIMESTAMPTZ(6) NOT NULL, updated_at "
      "TIMESTAMPTZ(6) NULL, CONSTRAINT pk_" +
      table + " PRIMARY KEY (entity_id, version), CONSTRAINT fk_" + table +
      "_schema FOREIGN KEY (schema_id) REFERENCES schema(schema_id), "
      "CONSTRAINT fk_" +
      table +
      "_entity_definition FOREIGN KEY (entity_definition_id) REFERENCES "
      "entity_definition(entity_definition_id))";

  ddl.index_table = "CREATE TABLE " + index_table +
                    " (entity_id UUID NOT NULL, version UUID NOT NULL, ";
  for (const KeyColumn& column : GetKeyColumns(definition)) {
    const EntityKey& key = definition.keys[column.key_index];
    ddl.index_table +=
        column.name + " " +
        GetDabaseType(schema->GetPropertyType(key, column.path_index)) +
        (column.is_array ? " [] NOT NULL, " : " NOT NULL, ");
  }
  ddl.index_table +=
      "created_at TIMESTAMPTZ(6) NOT NULL, updated_at TIMESTAMPTZ(6) NULL, "
      "CONSTRAINT pk_" +
      index_table + " PRIMARY KEY (entity_id,version), CONSTRAINT fk_" +
      index_table +
      "_$_entity_id_$_version FOREIGN KEY (entity_id, version) REFERENCES " +
      table + "(entity_id, version))";

  for (const EntityKey& key : definition.keys) {
    ddl.indexes += "CREATE ";
    if (key.unique) ddl.indexes += "UNIQUE ";
    // The index name uses the key name lower-cased, while column names come from GetColumnName.
    ddl.indexes += "INDEX idx_" + table + "_" + text::AsciiLowered(key.name) +
                   " ON " + index_table;
    // GIN is chosen from the first path only; later paths of the same key do not affect it.
    if (!key.property_paths.empty() &&
        domains::entities::HasArrayMark(key.property_paths.front())) {
      ddl.indexes += " USING GIN";
    }
    ddl.indexes += " (";
    for (std::size_t p = 0; p < key.property_paths.size(); ++p) {
      if (p > 0) ddl.indexes += ",";
      ddl.indexes += key.GetColumnName(p);
    }
    // A unique index also covers version, so uniqueness applies to the key values together with
    // version.
    if (key.unique) ddl.indexes += ", version";
    ddl.indexes += ");";
  }
  return ddl;
}

}  // namespace quorvex::infrastructure::repositories
