/*
 * Runs SchemaRepository against real migrated PostgreSQL databases. Each test gets a main database
 * and a second database used as the replica, with the repository environment wired to both. Writes
 * and reads go through the repository via the runner's blocking Await. Results are checked both on
 * the returned objects and by raw SQL on the databases. The tests cover URI canonicalization,
 * update stamping, filtering and paging, the main or replica choice, and failures on non-absolute
 * definition ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "infrastructure/repositories/schema_repository.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::Schema;
using domains::repositories::Database;
using shared::domains::entities::ComparationOperator;
using shared::domains::entities::FieldType;
using shared::domains::entities::Filter;
using shared::domains::entities::Get;
using shared::domains::entities::Meta;
using shared::domains::entities::OrderBy;
using shared::domains::entities::OrderByDirection;
using shared::domains::entities::Pagination;
using shared::domains::entities::PaginationDirection;
using shared::domains::entities::PropertyType;

// Maps the request's field names to columns and types. SetFiltersType and SetSortType use it so
// that "id" and "definitionId" resolve to schema_id and definition_id.
const FieldType kFields[] = {
    {"id", "schema_id", PropertyType::kGuid, false},
    {"definitionId", "definition_id", PropertyType::kString, false},
};

Schema MakeSchema(const std::string& definition_id) {
  Schema schema;
  // A fresh version-7 UUID per schema, so the test schemas never share an id.
  schema.id = Uuid::NewV7();
  schema.definition_id = definition_id;
  schema.definition_version = "1";
  // Members in the order jsonb keeps them, so the text reads back alike.
  schema.definition =
      json::Parse(R"({"$id": ")" + definition_id + R"(", "type": "object"})");
  schema.is_active = true;
  return schema;
}

class SchemaRepositoryPgTest : public ::testing::Test {
 protected:
  std::vector<Schema> Read(const shared::domains::entities::Get& get,
                           Database from = Database::kMain) {
    return env_.runner.Await(env_.schemas.GetAsync(get, from));
  }

  // Declared before env_, so it exists when env_ takes its address and is destroyed after env_'s
  // contexts.
  testing::MigratedDatabase replica_database_;
  testing::RepositoryEnvironment env_{&replica_database_};
};

TEST_F(SchemaRepositoryPgTest, CreateUpdateAndReadBack) {
  std::vector<Schema> schemas = {
      MakeSchema("https://example.com/schemas/person"),
      MakeSchema("HTTPS://Example.COM/a/../schemas/address#")};
  env_.runner.Await(env_.schemas.CreateSchemasAsync(schemas));
  for (const Schema& schema : schemas) {
    EXPECT_NE(schema.created_at, shared::models::kUnsetTimestamp);
  }
  EXPECT_EQ(env_.database.Rows(
                "SELECT definition_id FROM schema ORDER BY definition_id"),
            (std::vector<std::string>{"https://example.com/schemas/address",
                                      "https://example.com/schemas/person"}));

  // The second schema was never created, so the update finds no row for it. It gets no updated_at,
  // and the row count stays at two. The first schema keeps its own definition id, which the
  // uniqueness check ignores because its schema id is in the batch.
  std::vector<Schema> changes = {schemas[0], MakeSchema("https://x.org/none")};
  changes[0].definition_version = "2";
  changes[0].is_active = false;
  env_.runner.Await(env_.schemas.UpdateSchemasAsync(changes));
  ASSERT_TRUE(changes[0].updated_at.has_value());
  EXPECT_FALSE(changes[1].updated_at.has_value());

  Get by_id(Filter{"id",
                   json::Value(schemas[0].id.ToString()),
                   ComparationOperator::kEq,
                   {}});
  by_id.SetFiltersType(kFields);
  const std::vector<Schema> read = Read(by_id);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].id, schemas[0].id);
  EXPECT_EQ(read[0].definition_id, "https://example.com/schemas/person");
  EXPECT_EQ(read[0].definition_version, "2");
  EXPECT_FALSE(read[0].is_active);
  // The definition compares equal after the jsonb round trip because MakeSchema writes its keys in
  // jsonb order.
  EXPECT_EQ(read[0].definition, schemas[0].definition);
  // The update leaves created_at untouched.
  EXPECT_EQ(read[0].created_at, schemas[0].created_at);
  EXPECT_EQ(read[0].updated_at, changes[0].updated_at);
  EXPECT_EQ(env_.database.Value("SELECT count(*) FROM schema"), "2");
}

TEST_F(SchemaRepositoryPgTest, FilterCursorOrderAndLimit) {
  std::vector<Schema> schemas;
  for (int i = 0; i < 5; ++i) {
    schemas.push_back(
        MakeSchema("https://example.com/person/" + std::to_string(i)));
  }
  schemas.push_back(MakeSchema("https://example.com/other"));
  env_.runner.Await(env_.schemas.CreateSchemasAsync(schemas));
  std::vector<Uuid> person_ids;
  for (int i = 0; i < 5; ++i) person_ids.push_back(schemas[i].id);
  std::sort(person_ids.begin(), person_ids.end());

  Filter contains{"definitionId",
                  json::Value("person"),
                  ComparationOperator::kContains,
                  {}};
  Get get(contains);
  // Page size 2, next direction, cursor at the largest person id, ordered by id descending.
  get.meta = Meta{Pagination{2, PaginationDirection::kNext, person_ids[4]},
                  std::vector<OrderBy>{{"id", OrderByDirection::kDesc, {}}}};
  get.SetFiltersType(kFields);
  get.SetSortType(kFields);
  std::vector<Uuid> ids;
  // The ordering is the request's own; the cursor still compares ids.
  for (const Schema& s : Read(get)) ids.push_back(s.id);
  // The page is empty: next pages take ids past the cursor, and no person id lies past the largest
  // one, whatever the requested order.
  EXPECT_EQ(ids, std::vector<Uuid>{});

  get.meta->pagination->cursor = person_ids[0];
  ids.clear();
  for (const Schema& s : Read(get)) ids.push_back(s.id);
  // From the smallest id, person ids 1 to 4 qualify. Descending order and the limit of 2 keep the
  // fourth and the third.
  EXPECT_EQ(ids, (std::vector<Uuid>{person_ids[4], person_ids[3]}));

  get.meta->order_bies.reset();
  get.meta->pagination->direction = PaginationDirection::kPrev;
  get.meta->pagination->cursor = person_ids[4];
  ids.clear();
  // A previous page before the largest id, in default order, yields person_ids[2] and
  // person_ids[3], ascending once GetAsync has reversed the rows.
  for (const Schema& s : Read(get)) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<Uuid>{person_ids[2], person_ids[3]}));
}

TEST_F(SchemaRepositoryPgTest, TheFlagChoosesMainOrReplica) {
  std::vector<Schema> main_only = {MakeSchema("https://example.com/main")};
  env_.runner.Await(env_.schemas.CreateSchemasAsync(main_only));
  // Rows runs this insert directly on the replica database, so the row exists only there, with
  // updated_at left null.
  replica_database_.Rows(
      "INSERT INTO schema(schema_id, definition_id, definition_version, "
      "definition, is_active) VALUES ('0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b', "
      "'https://example.com/replica', '1', '{}', true)");
  // An empty Get reads every row, so each database shows only its own one.
  const std::vector<Schema> from_main = Read({}, Database::kMain);
  ASSERT_EQ(from_main.size(), 1u);
  EXPECT_EQ(from_main[0].definition_id, "https://example.com/main");
  const std::vector<Schema> from_replica = Read({}, Database::kReplica);
  ASSERT_EQ(from_replica.size(), 1u);
  EXPECT_EQ(from_replica[0].definition_id, "https://example.com/replica");
  EXPECT_FALSE(from_replica[0].updated_at.has_value());
}

TEST_F(SchemaRepositoryPgTest,
       AStoredDefinitionIdThatIsNoAbsoluteUriFailsTheRead) {
  std::vector<Schema> schemas = {MakeSchema("https://example.com/a")};
  env_.runner.Await(env_.schemas.CreateSchemasAsync(schemas));
  // The repository is bypassed to store a relative id, which GetAsync then fails to canonicalize.
  env_.database.Rows("UPDATE schema SET definition_id = 'relative/path'");
  EXPECT_THROW(Read({}), std::invalid_argument);
  // The same text is refused on write with std::invalid_argument before any statement runs.
  std::vector<Schema> relative = {MakeSchema("relative/path")};
  EXPECT_THROW(env_.runner.Await(env_.schemas.CreateSchemasAsync(relative)),
               std::invalid_argument);
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
