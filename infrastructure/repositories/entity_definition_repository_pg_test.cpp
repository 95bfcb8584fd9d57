/*
 * Runs the repository against a real PostgreSQL database through RepositoryEnvironment. Each
 * fixture first stores one schema covering string, array, integer, date, date-time, uuid, number
 * and boolean properties, then builds definitions that point at it. Several tests read the system
 * catalogs (pg_tables, information_schema, pg_indexes, pg_constraint) to check the tables, column
 * types, indexes and constraint names created. Others check that a failing batch leaves no rows,
 * references or tables, that a cursor page carries whole reference lists, and that an update
 * rewrites rows but leaves references and tables as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "infrastructure/repositories/entity_definition_repository.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"
#include "platform/pg/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityReference;
using domains::entities::Schema;
using shared::domains::entities::FieldType;
using shared::domains::entities::Filter;
using shared::domains::entities::Get;
using shared::domains::entities::Meta;
using shared::domains::entities::Pagination;
using shared::domains::entities::PaginationDirection;
using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::BusinessException;

// Each property supplies one key column type in the first test; for example "counts", an integer
// array, becomes integer[].
constexpr char kSchema[] = R"({"type": "object", "properties": {
  "code": {"type": "string"},
  "tags": {"type": "array", "items": {"type": "string"}},
  "qty": {"type": "integer"},
  "born": {"type": "string", "format": "date"},
  "at": {"type": "string", "format": "date-time"},
  "ref": {"type": "string", "format": "uuid"},
  "price": {"type": "number"},
  "on": {"type": "boolean"},
  "counts": {"type": "array", "items": {"type": "integer"}}
}})";

class EntityDefinitionRepositoryPgTest : public ::testing::Test {
 protected:
  // The schema is stored before any definition, so the schema id each definition carries names a
  // stored row.
  EntityDefinitionRepositoryPgTest() {
    auto schema = std::make_shared<Schema>();
    schema->id = Uuid::NewV7();
    schema->definition_id = "https://example.com/schemas/item";
    schema->definition_version = "1";
    schema->definition = json::Parse(kSchema);
    schema->is_active = true;
    env_.runner.Await(
        env_.schemas.CreateSchemasAsync(std::span<Schema>(schema.get(), 1)));
    schema_ = schema;
  }

  // Each call gets a fresh v7 id, the slug name + "-slug", and one filter on $.code.
  EntityDefinition Definition(const std::string& name,
                              std::vector<domains::entities::EntityKey> keys) {
    EntityDefinition definition;
    definition.id = Uuid::NewV7();
    definition.name = name;
    definition.slug = name + "-slug";
    definition.is_active = true;
    definition.keys = std::move(keys);
    definition.filters = {{"code", "$.code"}};
    definition.set_schema(schema_);
    return definition;
  }

  static void Reference(EntityDefinition& parent, const EntityDefinition& child,
                        const std::string& path) {
    // created_at stays unset here; the repository fills it on write.
    EntityReference& reference = parent.entity_references.emplace_back();
    reference.entity_definition_id = child.id;
    reference.property_path = path;
  }

  std::vector<EntityDefinition> Create(std::vector<EntityDefinition> batch) {
    // Uses the path that creates rows and tables in one transaction.
    return env_.runner.Await(
        env_.definitions.CreateEntityDefinitionsWithTablesAsync(batch));
  }

  std::vector<EntityDefinition> GetAll(Get get = {}) {
    return env_.runner.Await(env_.definitions.GetAsync(get));
  }

  std::vector<std::string> Rows(const std::string& sql) {
    return env_.database.Rows(sql);
  }

  testing::RepositoryEnvironment env_;
  std::shared_ptr<const Schema> schema_;
};

TEST_F(EntityDefinitionRepositoryPgTest,
       TablesColumnsAndIndexesAsTheCatalogueShowsThem) {
  // Column names are key_ plus the lower-cased key name plus the path's property. For example,
  // "Pair" with "$.qty" gives key_pair_qty, and "$.tags[*]" gives key_tags_tags. "Kinds" uses bare
  // property names and still gets four columns.
  EntityDefinition definition =
      Definition("Item", {{"Code", {"$.code"}, true},
                          {"Tags", {"$.tags[*]"}, false},
                          {"Pair", {"$.qty", "$.born"}, true},
                          {"Kinds", {"at", "ref", "price", "on"}, false},
                          {"Counts", {"$.counts[*]"}, false}});
  // A lenient parse accepts braces and upper case; table names use the 32 lower-case hex digits in
  // n.
  definition.id =
      Uuid::ParseLenientOrThrow("{0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B}");
  Create({definition});
  const std::string n = "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";
  EXPECT_EQ(
      Rows("SELECT tablename FROM pg_tables WHERE tablename LIKE "
           "'entity\\_%' ESCAPE '\\' AND tablename NOT LIKE "
           "'entity\\_definition%' ESCAPE '\\' ORDER BY tablename"),
      (std::vector<std::string>{"entity_" + n, "entity_" + n + "_index"}));
  EXPECT_EQ(
      Rows("SELECT column_name || ' ' || format_type(atttypid, atttypmod) || "
           "' ' || is_nullable FROM information_schema.columns c JOIN "
           "pg_attribute a ON a.attrelid = ('entity_" +
           n +
           "_index')::regclass "
           "AND a.attname = c.column_name WHERE table_name = 'entity_" +
           n + "_index' ORDER BY ordinal_position"),
      (std::vector<std::string>{
          "entity_id uuid NO", "version uuid NO", "key_code_code text NO",
          "key_tags_tags text[] NO", "key_pair_qty integer NO",
          "key_pair_born date NO",
          "key_kinds_at timestamp(6) with time zone NO",
          "key_kinds_ref uuid NO", "key_kinds_price double precision NO",
          "key_kinds_on boolean NO", "key_counts_counts integer[] NO",
          "created_at timestamp(6) with time zone NO",
          "updated_at timestamp(6) with time zone YES"}));
  // COLLATE "C" sorts by bytes. Unique keys get a btree index with version appended, array keys a
  // GIN index, and other keys a plain btree index. Each index is named idx_entity_N_ plus the
  // lower-cased key name.
  EXPECT_EQ(
      Rows("SELECT indexdef FROM pg_indexes WHERE tablename = 'entity_" + n +
           "_index' ORDER BY indexname COLLATE \"C\""),
      (std::vector<std::string>{
          "CREATE UNIQUE INDEX idx_entity_" + n + "_code ON public.entity_" +
              n + "_index USING btree (key_code_code, version)",
          "CREATE INDEX idx_entity_" + n + "_counts ON public.entity_" + n +
              "_index USING gin (key_counts_counts)",
          "CREATE INDEX idx_entity_" + n + "_kinds ON public.entity_" + n +
              "_index USING btree (key_kinds_at, key_kinds_ref, "
              "key_kinds_price, key_kinds_on)",
          "CREATE UNIQUE INDEX idx_entity_" + n + "_pair ON public.entity_" +
              n + "_index USING btree (key_pair_qty, key_pair_born, version)",
          "CREATE INDEX idx_entity_" + n + "_tags ON public.entity_" + n +
              "_index USING gin (key_tags_tags)",
          "CREATE UNIQUE INDEX pk_entity_" + n + "_index ON public.entity_" +
              n + "_index USING btree (entity_id, version)"}));
  EXPECT_EQ(
      Rows("SELECT conname FROM pg_constraint WHERE conrelid IN ('entity_" + n +
           "'::regclass, 'entity_" + n +
           "_index'::regclass) ORDER BY "
           "conname COLLATE \"C\""),
      // PostgreSQL cuts names at 63 bytes.
      (std::vector<std::string>{
          "fk_entity_" + n + "_entity_definition",
          ("fk_entity_" + n + "_index_$_entity_id_$_version").substr(0, 63),
          "fk_entity_" + n + "_schema", "pk_entity_" + n,
          "pk_entity_" + n + "_index"}));
}

TEST_F(EntityDefinitionRepositoryPgTest, NoKeysGivesFixedColumnsAndNoIndex) {
  // With no keys, the index table has only its four fixed columns and only its primary-key index.
  const EntityDefinition definition = Definition("Plain", {});
  const std::string index_table = EntityIndexTableName(definition.id);
  Create({definition});
  EXPECT_EQ(Rows("SELECT column_name FROM information_schema.columns WHERE "
                 "table_name = '" +
                 index_table + "' ORDER BY ordinal_position"),
            (std::vector<std::string>{"entity_id", "version", "created_at",
                                      "updated_at"}));
  EXPECT_EQ(Rows("SELECT indexname FROM pg_indexes WHERE tablename = '" +
                 index_table + "'"),
            std::vector<std::string>{"pk_" + index_table});
}

TEST_F(EntityDefinitionRepositoryPgTest, ARefusedIndexStoresNothingOfTheBatch) {
  const EntityDefinition good =
      Definition("Good", {{"Code", {"$.code"}, true}});
  struct Case {
    const char* what;
    domains::entities::EntityKey key;
  };
  // Each case yields DDL that PostgreSQL refuses: a unique GIN index, a GIN index over an array
  // and a scalar column, and a key "code" whose index name collides with that of "Code".
  const Case cases[] = {
      {"unique GIN", {"Tags", {"$.tags[*]"}, true}},
      {"GIN without operator class", {"Mixed", {"$.tags[*]", "$.code"}, false}},
      {"two keys, one index name", {"code", {"$.qty"}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntityDefinition bad = Definition("Bad", {{"Code", {"$.code"}, false}});
    // The collision case keeps the "Code" key and adds "code"; the other cases replace it.
    if (std::string(c.what) == "two keys, one index name") {
      bad.keys.push_back(c.key);
    } else {
      bad.keys = {c.key};
    }
    // The reference puts a reference insert in the batch too, so the test also checks that it
    // rolls back.
    Reference(bad, good, "$.good");
    // The good definition comes first, yet nothing of it survives: rows, reference and tables all
    // go with the failure.
    EXPECT_THROW(Create({good, bad}), pg::ServerError);
    EXPECT_EQ(Rows("SELECT count(*) FROM entity_definition"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT count(*) FROM entity_definition_reference"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT count(*) FROM pg_tables WHERE tablename LIKE "
                   "'entity\\_0%' ESCAPE '\\'"),
              std::vector<std::string>{"0"});
  }
}

TEST_F(EntityDefinitionRepositoryPgTest, DefinitionsWithReferencesReadBack) {
  EntityDefinition country =
      Definition("Country", {{"Code", {"$.code"}, true}});
  EntityDefinition city = Definition("City", {});
  EntityDefinition address =
      Definition("Address", {{"Tags", {"$.tags[*]"}, false}});
  // Address refers to Country twice with different paths, so the reader must match each returned
  // row to a distinct input reference.
  Reference(city, country, "$.country");
  Reference(address, city, "$.city");
  Reference(address, country, "$.country");
  Reference(address, country, "$.origin");
  const std::vector<EntityDefinition> stored = Create({country, city, address});
  ASSERT_EQ(stored.size(), 3u);
  for (const EntityDefinition& definition : stored) {
    EXPECT_NE(definition.created_at, shared::models::kUnsetTimestamp);
  }
  const auto by_name = [](const std::vector<EntityDefinition>& list,
                          const std::string& name) -> const EntityDefinition& {
    return *std::find_if(
        list.begin(), list.end(),
        [&](const EntityDefinition& d) { return d.name == name; });
  };
  // All three Address references come back from the create call.
  EXPECT_EQ(by_name(stored, "Address").entity_references.size(), 3u);

  const std::vector<EntityDefinition> read = GetAll();
  ASSERT_EQ(read.size(), 3u);
  for (const EntityDefinition& original : {country, city, address}) {
    SCOPED_TRACE(*original.name);
    const EntityDefinition& back = by_name(read, *original.name);
    EXPECT_EQ(back.id, original.id);
    EXPECT_EQ(back.slug, original.slug);
    EXPECT_EQ(back.keys, original.keys);
    EXPECT_EQ(back.filters, original.filters);
    EXPECT_EQ(back.schema()->id, schema_->id);
    // A fresh definition has no updated_at.
    EXPECT_FALSE(back.updated_at.has_value());
    EXPECT_EQ(back.created_at, by_name(stored, *original.name).created_at);
    std::vector<std::string> expected;
    std::vector<std::string> actual;
    // Compared as sorted child-plus-path strings, since reference order is not part of the check.
    for (const EntityReference& r : original.entity_references) {
      expected.push_back(r.entity_definition_id.ToString() + *r.property_path);
    }
    for (const EntityReference& r : back.entity_references) {
      actual.push_back(r.entity_definition_id.ToString() + *r.property_path);
      // Both inserts use now(), which PostgreSQL fixes at transaction start, so references share
      // their definition's created_at.
      EXPECT_EQ(r.created_at, back.created_at);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(EntityDefinitionRepositoryPgTest,
       ADuplicateNameOrSlugStoresNothingOfTheBatch) {
  const EntityDefinition first = Definition("First", {});
  // Stores "First" so that the later batches clash with its name or slug.
  Create({first});
  EntityDefinition same_name = Definition("First", {});
  same_name.slug = "other";
  EntityDefinition same_slug = Definition("Second", {});
  same_slug.slug = first.slug;
  const EntityDefinition fresh =
      Definition("Fresh", {{"Code", {"$.code"}, true}});
  for (const EntityDefinition& duplicate : {same_name, same_slug}) {
    // Both create paths must fail and store neither the duplicate nor the fresh definition queued
    // before it.
    EXPECT_THROW(Create({fresh, duplicate}), pg::ServerError);
    EXPECT_THROW(
        env_.runner.Await(env_.definitions.CreateEntityDefinitionsAsync(
            std::vector<EntityDefinition>{fresh, duplicate})),
        pg::ServerError);
    EXPECT_EQ(Rows("SELECT name FROM entity_definition"),
              std::vector<std::string>{"First"});
    // No payload table exists for the fresh definition either.
    EXPECT_EQ(Rows("SELECT count(*) FROM pg_tables WHERE tablename = '" +
                   EntityTableName(fresh.id) + "'"),
              std::vector<std::string>{"0"});
  }
}

TEST_F(EntityDefinitionRepositoryPgTest,
       CursorAndLimitGiveWholeReferenceLists) {
  std::vector<EntityDefinition> batch;
  for (int i = 0; i < 6; ++i)
    batch.push_back(Definition("D" + std::to_string(i), {}));
  // Sorted by id so that batch indices follow the order the cursor pages by. The names D0..D5 need
  // not follow that order, which is why name(i) reads from batch.
  std::sort(batch.begin(), batch.end(),
            [](const EntityDefinition& a, const EntityDefinition& b) {
              return a.id < b.id;
            });
  // Every definition refers to every other one.
  for (EntityDefinition& parent : batch) {
    for (const EntityDefinition& child : batch) {
      if (child.id != parent.id) Reference(parent, child, "$.x");
    }
  }
  Create(batch);

  auto page = [&](const Uuid& cursor, PaginationDirection direction, int limit,
                  std::optional<Filter> filter) {
    Get get;
    get.query.filter = std::move(filter);
    get.meta = Meta{Pagination{limit, direction, cursor}, std::nullopt};
    // Maps the filter field "name" to the name column as a string.
    const FieldType fields[] = {{"name", "name", PropertyType::kString, false}};
    get.SetFiltersType(fields);
    std::vector<std::string> names;
    for (const EntityDefinition& definition : GetAll(get)) {
      names.push_back(*definition.name + ":" +
                      std::to_string(definition.entity_references.size()));
    }
    return names;
  };
  const auto name = [&](int i) { return *batch[i].name + ":5"; };
  // Next from batch[0] with limit 2 gives batch[1] and batch[2], each with all five references
  // despite the limit.
  EXPECT_EQ(page(batch[0].id, PaginationDirection::kNext, 2, std::nullopt),
            (std::vector<std::string>{name(1), name(2)}));
  // Prev from batch[5] gives batch[3] and batch[4] in ascending order.
  EXPECT_EQ(page(batch[5].id, PaginationDirection::kPrev, 2, std::nullopt),
            (std::vector<std::string>{name(3), name(4)}));
  Filter only;
  only.field = "name";
  only.value = json::Value(*batch[3].name);
  // The name filter and the cursor combine, leaving only batch[3].
  EXPECT_EQ(page(batch[0].id, PaginationDirection::kNext, 2, only),
            (std::vector<std::string>{name(3)}));
}

TEST_F(EntityDefinitionRepositoryPgTest,
       UpdateRewritesRowsAndLeavesReferencesAndTables) {
  EntityDefinition child = Definition("Child", {});
  EntityDefinition parent = Definition("Parent", {{"Code", {"$.code"}, true}});
  Reference(parent, child, "$.child");
  const std::vector<EntityDefinition> stored = Create({child, parent});
  EntityDefinition changed = parent;
  // Update returns the input's created_at, so it is copied from the stored result for the
  // comparison below.
  changed.created_at = stored[1].created_at;
  changed.name = "Renamed";
  changed.keys = {{"Other", {"$.qty"}, false}};
  changed.entity_references.clear();
  // "Missing" was never stored, so its update matches no row and it is left out of the result.
  EntityDefinition missing = Definition("Missing", {});
  const std::vector<EntityDefinition> updated =
      env_.runner.Await(env_.definitions.UpdateEntityDefinitionsAsync(
          std::vector<EntityDefinition>{changed, missing}));
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].name, "Renamed");
  ASSERT_TRUE(updated[0].updated_at.has_value());
  EXPECT_EQ(updated[0].created_at, stored[1].created_at);

  Get get(Filter{"id",
                 json::Value(parent.id.ToString()),
                 shared::domains::entities::ComparationOperator::kEq,
                 {}});
  // Maps the filter field "id" to entity_definition_id as a Guid.
  const FieldType fields[] = {
      {"id", "entity_definition_id", PropertyType::kGuid, false}};
  get.SetFiltersType(fields);
  const std::vector<EntityDefinition> read = GetAll(get);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].keys, changed.keys);
  EXPECT_EQ(read[0].updated_at, updated[0].updated_at);
  // The reference stored at create time survives, although `changed` carries none.
  ASSERT_EQ(read[0].entity_references.size(), 1u);
  EXPECT_EQ(read[0].entity_references[0].entity_definition_id, child.id);
  // The index table still has the old key's column; updating keys does not change the tables.
  EXPECT_EQ(Rows("SELECT count(*) FROM information_schema.columns WHERE "
                 "table_name = '" +
                 EntityIndexTableName(parent.id) +
                 "' AND column_name = 'key_code_code'"),
            std::vector<std::string>{"1"});
}

TEST_F(EntityDefinitionRepositoryPgTest, StoredKeysMatchMemberNamesExactly) {
  const EntityDefinition definition = Definition("Exact", {});
  env_.runner.Await(env_.definitions.CreateEntityDefinitionsAsync(
      std::vector<EntityDefinition>{definition}));
  // The stored text shows both members of each filter and an empty key array.
  EXPECT_EQ(
      Rows("SELECT keys::text || ' ' || filters::text FROM entity_definition"),
      std::vector<std::string>{
          R"([] [{"name": "code", "propertyPath": "$.code"}])"});
  // "Name" differs from "name" only in case, so the key reads back with an empty name, and NULL
  // filters read back empty.
  Rows(
      R"(UPDATE entity_definition SET keys = '[{"Name": "Code", "propertyPaths": ["$.code"], "unique": true}]', filters = NULL)");
  const std::vector<EntityDefinition> read = GetAll();
  ASSERT_EQ(read.size(), 1u);
  const std::vector<domains::entities::EntityKey> expected = {
      {"", {"$.code"}, true}};
  EXPECT_EQ(read[0].keys, expected);
  EXPECT_TRUE(read[0].filters.empty());
  // An object where an array is expected makes the read throw json::ParseError.
  Rows(R"(UPDATE entity_definition SET keys = '{"name": "Code"}')");
  EXPECT_THROW(GetAll(), json::ParseError);
}

TEST_F(EntityDefinitionRepositoryPgTest, CreateThenTablesInTwoSteps) {
  const EntityDefinition definition =
      Definition("Steps", {{"Code", {"$.code"}, true}});
  // Stores the row first; the tables come in a second call.
  env_.runner.Await(env_.definitions.CreateEntityDefinitionsAsync(
      std::vector<EntityDefinition>{definition}));
  env_.runner.Await(env_.definitions.CreateEntityTablesAsync(definition));
  // Two indexes: the primary key of the index table and the one for "Code".
  EXPECT_EQ(Rows("SELECT count(*) FROM pg_indexes WHERE tablename = '" +
                 EntityIndexTableName(definition.id) + "'"),
            std::vector<std::string>{"2"});
  // Tables exist already: the second run fails whole and leaves them.
  EXPECT_THROW(
      env_.runner.Await(env_.definitions.CreateEntityTablesAsync(definition)),
      pg::ServerError);
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
