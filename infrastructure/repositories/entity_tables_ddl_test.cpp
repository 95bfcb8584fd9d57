/*
 * Checks the DDL builder's exact SQL against a fixed schema and definition id. It covers single,
 * array, multi-path and date keys, a definition without keys, the column type mapping with its
 * refusal of Ulid, and the identifier rule applied across several definitions and by the builder
 * itself.
 */
#include "infrastructure/repositories/entity_tables_ddl.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityKey;
using domains::entities::Schema;
using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::BusinessException;
using shared::infrastructure::exceptions::NotSupportedError;

constexpr char kSchema[] = R"({"type": "object", "properties": {
  "code": {"type": "string"},
  "tags": {"type": "array", "items": {"type": "string"}},
  "qty": {"type": "integer"},
  "counts": {"type": "array", "items": {"type": "integer"}},
  "born": {"type": "string", "format": "date"},
  "ulid": {"type": "string", "format": "ulid"},
  "meta": {"type": "object", "properties": {"Region": {"type": "string"}}}
}})";

// Uses a fixed id, given in upper case, so table and index names are predictable as 32 lower-case
// hex digits.
EntityDefinition Definition(std::vector<EntityKey> keys) {
  EntityDefinition definition;
  definition.id =
      Uuid::ParseStrictOrThrow("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B");
  definition.name = "Person";
  definition.keys = std::move(keys);
  auto schema = std::make_shared<Schema>();
  schema->definition = json::Parse(kSchema);
  definition.set_schema(schema);
  return definition;
}

TEST(EntityTablesDdlTest, StatementsForKeysOfEveryShape) {
  const EntityDefinition definition =
      Definition({{"Code", {"$.code"}, true},
                  {"Tags", {"$.tags[*]"}, false},
                  {"Pair", {"qty", "$.meta.Region"}, true},
                  {"Counts", {"$.counts[*]"}, false},
                  {"Born", {"$.born"}, false}});
  const std::string n = "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";
  EXPECT_EQ(EntityTableName(definition.id), "entity_" + n);
  EXPECT_EQ(EntityIndexTableName(definition.id), "entity_" + n + "_index");

  const EntityTablesDdl ddl = BuildEntityTablesDdl(definition);
  EXPECT_EQ(ddl.payload_table,
            "CREATE TABLE entity_" + n +
                " (entity_id UUID NOT NULL, version UUID NOT NULL, schema_id "
                "UUID NOT NULL, entity_definition_id UUID NOT NULL, is_latest "
                "BOOLEAN NOT NULL, payload JSONB NOT NULL, created_at "
                "TIMESTAMPTZ(6) NOT NULL, updated_at TIMESTAMPTZ(6) NULL, "
                "CONSTRAINT pk_entity_" +
                n + " PRIMARY KEY (entity_id, version), CONSTRAINT fk_entity_" +
                n +
                "_schema FOREIGN KEY (schema_id) REFERENCES "
                "schema(schema_id), CONSTRAINT fk_entity_" +
                n +
                "_entity_definition FOREIGN KEY (entity_definition_id) "
                "REFERENCES entity_definition(entity_definition_id))");
  // 'qty' resolves without '$.'. The two array paths become 'TEXT []' and 'INTEGER []', and
  // 'key_pair_Region' keeps the case of its path segment.
  EXPECT_EQ(
      ddl.index_table,
      "CREATE TABLE entity_" + n +
          "_index (entity_id UUID NOT NULL, version UUID NOT NULL, "
          "key_code_code TEXT NOT NULL, key_tags_tags TEXT [] NOT NULL, "
          "key_pair_qty INTEGER NOT NULL, key_pair_Region TEXT NOT NULL, "
          "key_counts_counts INTEGER [] NOT NULL, key_born_born date NOT "
          "NULL, created_at TIMESTAMPTZ(6) NOT NULL, updated_at "
          "TIMESTAMPTZ(6) NULL, CONSTRAINT pk_entity_" +
          n + "_index PRIMARY KEY (entity_id,version), CONSTRAINT fk_entity_" +
          n +
          "_index_$_entity_id_$_version FOREIGN KEY (entity_id, "
          "version) REFERENCES entity_" +
          n + "(entity_id, version))");
  // Only the array keys get USING GIN. Unique keys end with ', version', and a two-path key's
  // columns are joined by a comma without a space.
  EXPECT_EQ(ddl.indexes,
            "CREATE UNIQUE INDEX idx_entity_" + n + "_code ON entity_" + n +
                "_index (key_code_code, version);"
                "CREATE INDEX idx_entity_" +
                n + "_tags ON entity_" + n +
                "_index USING GIN (key_tags_tags);"
                "CREATE UNIQUE INDEX idx_entity_" +
                n + "_pair ON entity_" + n +
                "_index (key_pair_qty,key_pair_Region, version);"
                "CREATE INDEX idx_entity_" +
                n + "_counts ON entity_" + n +
                "_index USING GIN (key_counts_counts);"
                "CREATE INDEX idx_entity_" +
                n + "_born ON entity_" + n + "_index (key_born_born);");
}

TEST(EntityTablesDdlTest, NoKeysMeansFixedColumnsOnlyAndNoIndexes) {
  // With no keys, the index table goes straight from the two id columns to created_at, and no
  // index statement is produced.
  const EntityTablesDdl ddl = BuildEntityTablesDdl(Definition({}));
  EXPECT_NE(ddl.index_table.find("(entity_id UUID NOT NULL, version UUID NOT "
                                 "NULL, created_at TIMESTAMPTZ(6) NOT NULL, "),
            std::string::npos);
  EXPECT_EQ(ddl.indexes, "");
}

TEST(EntityTablesDdlTest, ColumnTypes) {
  const std::pair<PropertyType, std::string> types[] = {
      {PropertyType::kDate, "date"},
      {PropertyType::kDateTime, "timestamp(6) with time zone"},
      {PropertyType::kNumber, "DOUBLE PRECISION"},
      {PropertyType::kInteger, "INTEGER"},
      {PropertyType::kIntegerArray, "INTEGER"},
      {PropertyType::kGuid, "UUID"},
      {PropertyType::kString, "TEXT"},
      {PropertyType::kBoolean, "BOOLEAN"},
  };
  for (const auto& [type, text] : types) EXPECT_EQ(GetDabaseType(type), text);
  try {
    GetDabaseType(PropertyType::kUlid);
    ADD_FAILURE() << "no failure";
  } catch (const NotSupportedError& e) {
    EXPECT_STREQ(e.what(), "Type 'Ulid' is not supported.");
  }
  // The schema's 'ulid' property has no column type, so the builder fails with the same
  // NotSupportedError.
  EXPECT_THROW(BuildEntityTablesDdl(Definition({{"U", {"$.ulid"}, false}})),
               NotSupportedError);
}

TEST(EntityTablesDdlTest, IdentifierRuleNamesEveryOffendingKeyOnce) {
  // The first definition has five keys, four of them offending. 'my key' fails on its space,
  // 'Quote' on the quote in 'b"c', and 'Both bad' on both its name and path yet is reported once.
  // 'Empty' fails on the empty segment after the trailing dot. In the second definition, 'Tags'
  // passes and 'Dollar' fails because '$' has no dot and is its own last segment.
  EntityDefinition first = Definition({{"Good", {"$.code"}, true},
                                       {"my key", {"$.code"}, false},
                                       {"Quote", {"$.a.b\"c", "$.x"}, false},
                                       {"Both bad", {"$.a-b[*]"}, false},
                                       {"Empty", {"$.a."}, false}});
  EntityDefinition second = Definition(
      {{"Tags", {"$.x-y.tags[*]"}, false}, {"Dollar", {"$"}, false}});
  second.name = "Other";
  const EntityDefinition both[] = {first, second};
  try {
    CheckKeyIdentifiers(both);
    ADD_FAILURE() << "no failure";
  } catch (const BusinessException& e) {
    EXPECT_EQ(e.error().code, 1000);
    // Details come in definition order, then key order, which is why the names are checked by
    // position.
    ASSERT_EQ(e.error().details.size(), 5u);
    const char* named[] = {"'my key'", "'Quote'", "'Both bad'", "'Empty'",
                           "'Dollar'"};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_NE(e.error().details[i].message.find(named[i]), std::string::npos)
          << e.error().details[i].message;
    }
  }
  // Only the last segment becomes a name: a hyphen earlier on is allowed.
  const EntityDefinition hyphen_before =
      Definition({{"Tags", {"$.x-y.tags[*]"}, false}});
  EXPECT_NO_THROW(CheckKeyIdentifiers(std::span(&hyphen_before, 1)));
}

TEST(EntityTablesDdlTest, BuilderChecksTheIdentifierRuleItself) {
  // A key name or path holding parentheses, spaces or semicolons is refused by
  // BuildEntityTablesDdl without a separate CheckKeyIdentifiers call. In the second case the last
  // segment is 'code) ; DROP'.
  EXPECT_THROW(BuildEntityTablesDdl(Definition(
                   {{"x); DROP TABLE schema; --", {"$.code"}, false}})),
               BusinessException);
  EXPECT_THROW(
      BuildEntityTablesDdl(Definition({{"Code", {"$.code) ; DROP"}, false}})),
      BusinessException);
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
