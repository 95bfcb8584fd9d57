/*
 * Runs the entity instance repository against migrated PostgreSQL databases from a repository
 * environment, checking stored rows through raw SQL as well as through GetAsync. Each test starts
 * with one stored item schema and four definitions with their tables, which must exist before any
 * instance is written. Instance makes a fresh version for a given entity id, so creating it again
 * with the same id adds a newer version. Versions and Row render payload rows in one text form,
 * and Sorted lets whole tables compare regardless of row order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/repositories/entity_instance_repository.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/pg/error.hpp"

namespace quorvex::infrastructure::repositories {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;
using domains::entities::EntityKey;
using domains::entities::Schema;
using domains::repositories::Database;
using shared::domains::entities::ComparationOperator;
using shared::domains::entities::FieldType;
using shared::domains::entities::Filter;
using shared::domains::entities::Get;
using shared::domains::entities::Meta;
using shared::domains::entities::Pagination;
using shared::domains::entities::PaginationDirection;
using shared::domains::entities::PropertyType;

// Property types that the key paths of Shapes point at; the typed definition reads its key from
// born, at, ref, price, qty and on, one path of each format.
constexpr char kSchema[] = R"({"type": "object", "properties": {
  "code": {"type": "string"},
  "tags": {"type": "array", "items": {"type": "string"}},
  "qty": {"type": "integer"},
  "b": {"type": "string"},
  "b1": {"type": "string"},
  "born": {"type": "string", "format": "date"},
  "at": {"type": "string", "format": "date-time"},
  "ref": {"type": "string", "format": "uuid"},
  "price": {"type": "number"},
  "on": {"type": "boolean"}
}})";

// Maps filter field names to columns: id to the payload table's entity_id, code and tags to their
// index columns. Only tags, whose key path collects array items, has true as its last value.
const FieldType kFields[] = {
    {"id", "e.entity_id", PropertyType::kGuid, false},
    {"code", "key_code_code", PropertyType::kString, false},
    {"tags", "key_tags_tags", PropertyType::kString, true},
};

// Brings a migrated database to one stored schema and the given
// definitions with their tables.
std::vector<std::shared_ptr<const EntityDefinition>> Prepare(
    testing::AsyncRunner& runner, SchemaRepository& schemas,
    EntityDefinitionRepository& definitions,
    std::vector<std::pair<std::string, std::vector<EntityKey>>> shapes,
    const std::shared_ptr<Schema>& schema) {
  // The schema goes in first because every definition created below is given it.
  runner.Await(schemas.CreateSchemasAsync(std::span<Schema>(schema.get(), 1)));
  std::vector<EntityDefinition> batch;
  std::vector<std::shared_ptr<const EntityDefinition>> prepared;
  for (auto& [name, keys] : shapes) {
    auto definition = std::make_shared<EntityDefinition>();
    definition->id = Uuid::NewV7();
    definition->name = name;
    definition->slug = name;
    definition->keys = std::move(keys);
    definition->set_schema(schema);
    // The batch gets copies, while prepared keeps shared pointers carrying the same ids, so
    // callers can pass them as instance definitions whose tables now exist.
    batch.push_back(*definition);
    prepared.push_back(std::move(definition));
  }
  // Creates the payload and index tables of every definition; instance writes need them.
  runner.Await(definitions.CreateEntityDefinitionsWithTablesAsync(batch));
  return prepared;
}

// Each call gives a new schema id, so the replica test can store the same schema in a second
// database.
std::shared_ptr<Schema> ItemSchema() {
  auto schema = std::make_shared<Schema>();
  schema->id = Uuid::NewV7();
  schema->definition_id = "https://example.com/schemas/item";
  schema->definition_version = "1";
  schema->definition = json::Parse(kSchema);
  return schema;
}

// The order fixes the indexes used by the fixture: item, plain, collide, typed. Only Code on item
// has true as its third value, which the unique-violation test depends on. Collide's single key
// over $.b and $.b1 yields the columns key_a_b and key_a_b1, whose placeholders look alike.
std::vector<std::pair<std::string, std::vector<EntityKey>>> Shapes() {
  return {{"item",
           {{"Code", {"$.code"}, true},
            {"Tags", {"$.tags[*]"}, false},
            {"Qty", {"$.qty"}, false}}},
          {"plain", {}},
          {"collide", {{"a", {"$.b", "$.b1"}, false}}},
          {"typed",
           {{"K",
             {"$.born", "$.at", "$.ref", "$.price", "$.qty", "$.on"},
             false}}}};
}

class EntityInstanceRepositoryPgTest : public ::testing::Test {
 protected:
  // Runs on a fresh environment per test, so the tables hold only what that test writes.
  EntityInstanceRepositoryPgTest() {
    const auto prepared = Prepare(env_.runner, env_.schemas, env_.definitions,
                                  Shapes(), ItemSchema());
    item_ = prepared[0];
    plain_ = prepared[1];
    collide_ = prepared[2];
    typed_ = prepared[3];
  }

  // Each call draws a new version, so two calls with one id give two versions of one entity.
  static EntityInstance Instance(
      const std::shared_ptr<const EntityDefinition>& d, const Uuid& id,
      const std::string& payload) {
    EntityInstance instance;
    instance.id = id;
    instance.version = Uuid::NewV7();
    instance.entity_definition = d;
    instance.payload = json::Parse(payload);
    return instance;
  }

  // The tags argument is raw JSON array text placed as it is, for example Item("A", R"(["x"])", 1)
  // gives {"code": "A", "tags": ["x"], "qty": 1}.
  static std::string Item(const std::string& code, const std::string& tags,
                          int qty) {
    return R"({"code": ")" + code + R"(", "tags": )" + tags + R"(, "qty": )" +
           std::to_string(qty) + "}";
  }

  std::vector<EntityInstance> Create(const std::vector<EntityInstance>& batch) {
    return env_.runner.Await(env_.instances.CreateEntityInstancesAsync(batch));
  }
  std::vector<EntityInstance> Update(const std::vector<EntityInstance>& batch) {
    return env_.runner.Await(env_.instances.UpdateEntityInstancesAsync(batch));
  }
  std::vector<EntityInstance> GetItems(const Get& get,
                                       Database from = Database::kMain) {
    return env_.runner.Await(env_.instances.GetAsync(get, item_, from));
  }

  // "entity_id|version|is_latest|updated_at is null" of every payload row.
  std::vector<std::string> Versions(const EntityDefinition& definition) {
    // Concatenation renders PostgreSQL booleans as true or false, which Row matches.
    return env_.database.Rows(
        "SELECT entity_id || '|' || version || '|' || is_latest || '|' || "
        "(updated_at IS NULL) FROM " +
        EntityTableName(definition.id) + " ORDER BY entity_id, version");
  }
  // never_updated is true while updated_at is null, meaning no later version has cleared the row's
  // latest flag and no update has rewritten it.
  static std::string Row(const EntityInstance& i, bool latest,
                         bool never_updated) {
    return i.id.ToString() + "|" + i.version.ToString() + "|" +
           (latest ? "true" : "false") + "|" +
           (never_updated ? "true" : "false");
  }

  testing::RepositoryEnvironment env_;
  std::shared_ptr<const EntityDefinition> item_, plain_, collide_, typed_;
};

// Create returns rows in the order the database gives them, so tests compare sorted lists.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(EntityInstanceRepositoryPgTest,
       CreateMakesNewVersionsLatestAndClearsOlderOnes) {
  const Uuid a = Uuid::NewV7(), b = Uuid::NewV7(), c = Uuid::NewV7();
  const std::vector<EntityInstance> first = {
      Instance(item_, a, Item("A", R"(["x"])", 1)),
      Instance(item_, b, Item("B", "[]", 2)),
      Instance(item_, c, Item("C", R"(["x", "y"])", 3))};
  // The first batch makes three latest versions; the second gives the same ids newer versions.
  Create(first);
  const std::vector<EntityInstance> second = {
      Instance(item_, a, Item("A2", R"(["red", "x"])", 10)),
      Instance(item_, b, Item("B2", R"(["red"])", 20)),
      Instance(item_, c, Item("C2", "[]", 30))};
  const std::vector<EntityInstance> created = Create(second);
  ASSERT_EQ(created.size(), 3u);
  // Results are found by version, because their order follows the RETURNING rows rather than the
  // batch.
  for (const EntityInstance& instance : created) {
    const auto input = std::find_if(
        second.begin(), second.end(),
        [&](const auto& i) { return i.version == instance.version; });
    ASSERT_NE(input, second.end());
    EXPECT_EQ(instance.id, input->id);
    EXPECT_EQ(instance.payload, input->payload);
    EXPECT_EQ(instance.entity_definition, item_);
    EXPECT_NE(instance.created_at, shared::models::kUnsetTimestamp);
    // A freshly created version has no update time; only the database's created_at is set.
    EXPECT_FALSE(instance.updated_at.has_value());
  }
  std::vector<std::string> expected;
  for (const auto& i : first) expected.push_back(Row(i, false, false));
  for (const auto& i : second) expected.push_back(Row(i, true, true));
  // The first versions lose is_latest and get an updated_at from the clearing statement; the new
  // ones stay latest with a null updated_at.
  EXPECT_EQ(Sorted(Versions(*item_)), Sorted(expected));
  // Every version keeps its index row, old ones too, with tags stored as a text array such as
  // {x,y}.
  EXPECT_EQ(
      Sorted(env_.database.Rows(
          "SELECT key_code_code || ' ' || key_tags_tags::text || ' ' || "
          "key_qty_qty || ' ' || (created_at IS NOT NULL) FROM " +
          EntityIndexTableName(item_->id))),
      Sorted({"A {x} 1 true", "B {} 2 true", "C {x,y} 3 true",
              "A2 {red,x} 10 true", "B2 {red} 20 true", "C2 {} 30 true"}));
}

TEST_F(EntityInstanceRepositoryPgTest,
       ADefinitionWithoutKeysStoresBareIndexRows) {
  const std::vector<EntityInstance> batch = {
      Instance(plain_, Uuid::NewV7(), R"({"anything": [1, {"x": null}]})"),
      Instance(plain_, Uuid::NewV7(), "{}")};
  // With no keys the index insert binds only id and version and adds no key columns.
  EXPECT_EQ(Create(batch).size(), 2u);
  EXPECT_EQ(env_.database.Rows(
                "SELECT count(*) || ' ' || count(created_at) || ' ' || "
                "count(updated_at) FROM " +
                EntityIndexTableName(plain_->id)),
            std::vector<std::string>{"2 2 0"});
  // An empty Get has no filter and no paging, so both instances come back.
  const std::vector<EntityInstance> read = env_.runner.Await(
      env_.instances.GetAsync(Get{}, plain_, Database::kMain));
  ASSERT_EQ(read.size(), 2u);
}

TEST_F(EntityInstanceRepositoryPgTest,
       UpdateRewritesInPlaceAndLeavesLatestFlags) {
  const Uuid a = Uuid::NewV7();
  const EntityInstance v1 = Instance(item_, a, Item("A", R"(["x"])", 1));
  // created_v1 keeps v1's creation time for comparison after the update.
  const std::vector<EntityInstance> created_v1 = Create({v1});
  const EntityInstance v2 = Instance(item_, a, Item("A2", "[]", 2));
  // v2 clears v1's latest flag, so the update below hits a non-latest version.
  Create({v2});

  EntityInstance changed = v1;
  changed.payload = json::Parse(Item("A1-new", R"(["n", "m"])", 7));
  // missing carries a fresh version that was never stored, so its (id, version) matches no row.
  EntityInstance missing = Instance(item_, a, Item("nope", "[]", 0));
  // The update statement returns only rows it matched, so missing yields no result instead of
  // failing.
  const std::vector<EntityInstance> updated = Update({changed, missing});
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].version, v1.version);
  EXPECT_EQ(updated[0].payload, changed.payload);
  // Update keeps the row's created_at and sets updated_at from RETURNING.
  EXPECT_EQ(updated[0].created_at, created_v1[0].created_at);
  ASSERT_TRUE(updated[0].updated_at.has_value());

  const std::string table = EntityTableName(item_->id);
  // The payload is rewritten in place and v1 stays non-latest: updates never touch is_latest.
  EXPECT_EQ(env_.database.Value(
                "SELECT payload->>'code' || ' ' || is_latest FROM " + table +
                " WHERE version = '" + v1.version.ToString() + "'"),
            "A1-new false");
  EXPECT_EQ(
      env_.database.Value("SELECT is_latest FROM " + table +
                          " WHERE version = '" + v2.version.ToString() + "'"),
      "t");
  // v1's index row gets the new key values, while its updated_at stays null because the index
  // update sets only key columns.
  EXPECT_EQ(env_.database.Value(
                "SELECT key_code_code || ' ' || key_tags_tags::text || ' ' || "
                "key_qty_qty || ' ' || (updated_at IS NULL) FROM " +
                EntityIndexTableName(item_->id) + " WHERE version = '" +
                v1.version.ToString() + "'"),
            "A1-new {n,m} 7 true");

  const std::vector<std::string> before = Versions(*item_);
  // An update that matches nothing returns empty and leaves every payload row as it was.
  EXPECT_TRUE(Update({missing}).empty());
  EXPECT_EQ(Versions(*item_), before);
}

TEST_F(EntityInstanceRepositoryPgTest,
       AUniqueIndexViolationRollsBackAllThreeCommands) {
  const Uuid a = Uuid::NewV7();
  const EntityInstance stored = Instance(item_, a, Item("A", "[]", 1));
  // stored is the latest version of a before the failing batch.
  Create({stored});
  // The unique key covers its values with the version: two entities that
  // share a version id and a code collide.
  EntityInstance p = Instance(item_, Uuid::NewV7(), Item("same", "[]", 1));
  EntityInstance q = Instance(item_, Uuid::NewV7(), Item("same", "[]", 2));
  q.version = p.version;
  // newer would clear stored's latest flag if its batch succeeded.
  const EntityInstance newer = Instance(item_, a, Item("A2", "[]", 3));
  try {
    Create({newer, p, q});
    ADD_FAILURE() << "no failure";
  } catch (const pg::ServerError& e) {
    // 23505 is PostgreSQL's unique-violation state, raised as p and q reach the index table.
    EXPECT_EQ(e.sql_state(), "23505");
  }
  // The payload inserts and the latest-flag clearing are rolled back with the failing index
  // insert: only stored remains, still latest and never updated.
  EXPECT_EQ(Versions(*item_),
            std::vector<std::string>{Row(stored, true, true)});
  EXPECT_EQ(env_.database.Value("SELECT count(*) FROM " +
                                EntityIndexTableName(item_->id)),
            "1");
}

TEST_F(EntityInstanceRepositoryPgTest,
       PlaceholdersThatLookAlikeBindTheirOwnValues) {
  // Row 10 of @key_a_b and row 0 of @key_a_b1 are both "@key_a_b10".
  std::vector<EntityInstance> batch;
  // Twelve rows are needed so that row 10 exists and its placeholder can look like row 0 of the
  // other column.
  for (int i = 0; i < 12; ++i) {
    batch.push_back(Instance(collide_, Uuid::NewV7(),
                             R"({"b": "b)" + std::to_string(i) +
                                 R"(", "b1": "b1-)" + std::to_string(i) +
                                 "\"}"));
  }
  Create(batch);
  const auto pairs = [&] {
    return Sorted(env_.database.Rows(
        "SELECT e.payload->>'b' || '=' || i.key_a_b || ' ' || "
        "(e.payload->>'b1') || '=' || i.key_a_b1 FROM " +
        EntityTableName(collide_->id) + " e JOIN " +
        EntityIndexTableName(collide_->id) + " i USING (entity_id, version)"));
  };
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    expected.push_back("b" + n + "=b" + n + " b1-" + n + "=b1-" + n);
  }
  // Each index column holds the value of its own payload field, so no placeholder took another's
  // value.
  EXPECT_EQ(pairs(), Sorted(expected));

  // Rewrites both fields from each instance's old b, keeping the instance's id and version so
  // Update matches the stored rows.
  for (EntityInstance& instance : batch) {
    const std::string b = instance.payload.Find("b")->as_string();
    instance.payload =
        json::Parse(R"({"b": "new)" + b + R"(", "b1": "new1)" + b + "\"}");
  }
  // The update's index statement binds with its own prefixes, @entity_id2 and @version2, and must
  // keep the same twelve pairs apart.
  EXPECT_EQ(Update(batch).size(), 12u);
  expected.clear();
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    expected.push_back("newb" + n + "=newb" + n + " new1b" + n + "=new1b" + n);
  }
  EXPECT_EQ(pairs(), Sorted(expected));
}

TEST_F(EntityInstanceRepositoryPgTest, TwoVersionsOfOneEntityInOneBatch) {
  const Uuid a = Uuid::NewV7(), b = Uuid::NewV7();
  const EntityInstance a0 = Instance(item_, a, Item("A0", "[]", 0));
  // a0 exists beforehand so the batch must clear it too.
  Create({a0});
  const std::vector<EntityInstance> batch = {
      Instance(item_, a, Item("A1", "[]", 1)),
      Instance(item_, b, Item("B1", "[]", 1)),
      Instance(item_, a, Item("A2", "[]", 2))};
  // batch[0] and batch[2] are two versions of a in one batch; the clearing statement lists only
  // the last one per entity, batch[2].
  const std::vector<EntityInstance> created = Create(batch);
  ASSERT_EQ(created.size(), 3u);
  for (const EntityInstance& instance : created) {
    const auto input = std::find_if(
        batch.begin(), batch.end(),
        [&](const auto& i) { return i.version == instance.version; });
    ASSERT_NE(input, batch.end());
    EXPECT_EQ(instance.payload, input->payload);
  }
  // a0 and batch[0] both end non-latest with an update time; batch[1] and batch[2] stay latest.
  EXPECT_EQ(Sorted(Versions(*item_)),
            Sorted({Row(a0, false, false), Row(batch[0], false, false),
                    Row(batch[1], true, true), Row(batch[2], true, true)}));
}

TEST_F(EntityInstanceRepositoryPgTest, KeyValuesLandInTypedColumns) {
  EntityInstance instance =
      Instance(typed_, Uuid::NewV7(), R"({"born": "2024-02-29",
      "at": "1998-12-31T23:59:60.5+00:00", "ref": "0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B",
      "price": 1.5, "qty": 2.5, "on": true})");
  Create({instance});
  const std::string select =
      "SELECT key_k_born::text || ' ' || "
      "(key_k_at = '1999-01-01T00:00:00.5Z') || ' ' || key_k_ref || "
      "' ' || key_k_price || ' ' || key_k_qty || ' ' || key_k_on FROM " +
      EntityIndexTableName(typed_->id);
  EXPECT_EQ(env_.database.Value(select),
            "2024-02-29 true 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b 1.5 2 true");
  instance.payload = json::Parse(R"({"born": "2000-01-01",
      "at": "1999-01-01t01:00:00.5+01:00", "ref": "00000000-0000-0000-0000-000000000001",
      "price": -0.25, "qty": 3.5, "on": false})");
  Update({instance});
  EXPECT_EQ(
      env_.database.Value(select),
      "2000-01-01 true 00000000-0000-0000-0000-000000000001 -0.25 4 false");
}

TEST_F(EntityInstanceRepositoryPgTest,
       GetFiltersEveryVersionAndPagesByIdThenVersion) {
  std::vector<Uuid> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Uuid::NewV7());
  // Sorting makes a the smallest id, so entity id order puts it first on every page.
  std::sort(ids.begin(), ids.end());
  const Uuid a = ids[0];
  // a's first version is red and its second blue, and both stay readable because reads cover every
  // version, not only the latest.
  Create({Instance(item_, a, Item("A", R"(["red"])", 1))});
  Create({Instance(item_, a, Item("A", R"(["blue"])", 2))});
  std::vector<EntityInstance> others;
  for (int i = 0; i < 4; ++i) {
    // The others are created in descending id order, so the read order below comes from the query,
    // not from insertion.
    others.push_back(Instance(item_, ids[4 - i],
                              Item("O" + std::to_string(i), R"(["red"])", i)));
  }
  Create(others);

  const auto codes = [&](Get get) {
    get.SetFiltersType(kFields);
    std::vector<std::string> out;
    for (const EntityInstance& i : GetItems(get)) {
      EXPECT_EQ(i.entity_definition, item_);
      out.push_back(
          i.payload.Find("code")->as_string() + ":" +
          std::to_string(*i.payload.Find("qty")->as_number().ToInt32()));
    }
    return out;
  };
  // Both versions of a match code A, listed in version order.
  EXPECT_EQ(codes(Get(Filter{
                "code", json::Value("A"), ComparationOperator::kEq, {}})),
            (std::vector<std::string>{"A:1", "A:2"}));
  const std::vector<std::string> red = codes(
      Get(Filter{"tags", json::Value("red"), ComparationOperator::kEq, {}}));
  // Five red rows: a's first version and one from each of the four others.
  EXPECT_EQ(red.size(), 5u);

  // Entity ids in order: a first, then the others in id order.
  std::vector<EntityInstance> sorted = others;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& x, const auto& y) { return x.id < y.id; });
  Get page;
  page.meta = Meta{Pagination{2, PaginationDirection::kNext, a}, std::nullopt};
  const auto code = [](const EntityInstance& i) {
    return i.payload.Find("code")->as_string() + ":" +
           std::to_string(*i.payload.Find("qty")->as_number().ToInt32());
  };
  // After cursor a with limit 2 the query fetches three rows; the third belongs to sorted[2], a
  // new entity, so it leaves the page and sorted[0] and sorted[1] remain.
  EXPECT_EQ(codes(page),
            (std::vector<std::string>{code(sorted[0]), code(sorted[1])}));
  page.meta->pagination->direction = PaginationDirection::kPrev;
  page.meta->pagination->cursor = sorted[1].id;
  // A page ends before an entity whose versions the limit would cut.
  EXPECT_EQ(codes(page), (std::vector<std::string>{code(sorted[0])}));
  // A zero limit turns off whole-entity paging and the extra row, so every row before the cursor
  // comes back in ascending order.
  page.meta->pagination->limit = 0;
  EXPECT_EQ(codes(page),
            (std::vector<std::string>{"A:1", "A:2", code(sorted[0])}));
}

TEST_F(EntityInstanceRepositoryPgTest,
       PagingNextAndBackVisitsEveryVersionOnce) {
  // Entities with 2, 1, 3, 2 and 1 versions: nine rows.
  std::vector<std::string> stored;
  // Each version is created in its own call, so each becomes latest in turn.
  const int versions[] = {2, 1, 3, 2, 1};
  for (int e = 0; e < 5; ++e) {
    const Uuid id = Uuid::NewV7();
    for (int v = 0; v < versions[e]; ++v) {
      for (const EntityInstance& i :
           Create({Instance(item_, id, Item("E", "[]", e * 10 + v))})) {
        stored.push_back(i.id.ToString() + "|" + i.version.ToString());
      }
    }
  }
  const auto row = [](const EntityInstance& i) {
    return i.id.ToString() + "|" + i.version.ToString();
  };
  // The limits include values below, equal to and above the largest entity's three versions and
  // the nine rows in total.
  for (const std::int32_t limit : {1, 2, 3, 4, 5, 9, 10}) {
    SCOPED_TRACE(limit);
    Get get;
    get.meta = Meta{Pagination{limit, PaginationDirection::kNext, {}}, {}};
    std::vector<std::string> forward;
    std::vector<EntityInstance> last_page;
    // Twenty pages cap the walk so a cursor that stopped advancing would end the loop rather than
    // hang.
    for (int pages = 0; pages < 20; ++pages) {
      const std::vector<EntityInstance> page = GetItems(get);
      if (page.empty()) break;
      for (const EntityInstance& i : page) forward.push_back(row(i));
      last_page = page;
      get.meta->pagination->cursor = page.back().id;
    }
    // Comparing sorted lists catches both a row skipped and a row repeated across pages.
    EXPECT_EQ(Sorted(forward), Sorted(stored));
    ASSERT_FALSE(last_page.empty());

    std::vector<std::string> back;
    for (const EntityInstance& i : last_page) back.push_back(row(i));
    get.meta->pagination->direction = PaginationDirection::kPrev;
    // The backward walk starts before the last page's first entity, with that page's rows already
    // counted.
    get.meta->pagination->cursor = last_page.front().id;
    for (int pages = 0; pages < 20; ++pages) {
      const std::vector<EntityInstance> page = GetItems(get);
      if (page.empty()) break;
      for (const EntityInstance& i : page) back.push_back(row(i));
      // A previous page comes back in ascending order, so its front holds the smallest id, the
      // next cursor.
      get.meta->pagination->cursor = page.front().id;
    }
    EXPECT_EQ(Sorted(back), Sorted(stored));
  }
}

TEST_F(EntityInstanceRepositoryPgTest,
       AnEntityWithMoreMatchingVersionsThanTheLimitFillsAPageWhole) {
  // Entities a < b < c; b has five versions, four of them red.
  std::vector<Uuid> ids{Uuid::NewV7(), Uuid::NewV7(), Uuid::NewV7()};
  std::sort(ids.begin(), ids.end());
  Create({Instance(item_, ids[0], Item("a", R"(["red"])", 0))});
  for (int v = 0; v < 5; ++v) {
    // Version 2 is blue, so four of b's five versions match the red filter.
    Create({Instance(item_, ids[1],
                     Item("b", v == 2 ? R"(["blue"])" : R"(["red"])", v))});
  }
  Create({Instance(item_, ids[2], Item("c", R"(["red"])", 0))});

  // Pages as the codes of their rows, "|" between pages.
  const auto walk = [&](std::int32_t limit, PaginationDirection direction,
                        std::optional<Uuid> cursor) {
    Get get(Filter{"tags", json::Value("red"), ComparationOperator::kEq, {}});
    get.meta = Meta{Pagination{limit, direction, cursor}, {}};
    get.SetFiltersType(kFields);
    std::string pages;
    for (int n = 0; n < 10; ++n) {
      const std::vector<EntityInstance> page = GetItems(get);
      if (page.empty()) break;
      if (!pages.empty()) pages += '|';
      for (const EntityInstance& i : page) {
        pages += i.payload.Find("code")->as_string();
      }
      get.meta->pagination->cursor = direction == PaginationDirection::kNext
                                         ? page.back().id
                                         : page.front().id;
    }
    return pages;
  };
  const struct {
    std::int32_t limit;
    std::string forward;
    std::string back_from_c;
  } cases[] = {
      {1, "a|bbbb|c", "bbbb|a"}, {3, "a|bbbb|c", "bbbb|a"},
      {4, "a|bbbb|c", "bbbb|a"}, {5, "abbbb|c", "abbbb"},
      {6, "abbbbc", "abbbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(walk(c.limit, PaginationDirection::kNext, std::nullopt),
              c.forward);
    EXPECT_EQ(walk(c.limit, PaginationDirection::kPrev, ids[2]), c.back_from_c);
  }
}

TEST_F(EntityInstanceRepositoryPgTest, FieldNamesOfDigitsAndLettersFilter) {
  Create({Instance(item_, Uuid::NewV7(), Item("Q5", "[]", 5)),
          Instance(item_, Uuid::NewV7(), Item("Q12", "[]", 12))});
  // Names starting with a digit or underscore, or ending in one, still have to bind their values.
  for (const char* name : {"1", "2fa", "_x", "a1"}) {
    SCOPED_TRACE(name);
    const FieldType fields[] = {
        {name, "key_qty_qty", PropertyType::kInteger, false}};
    Get get(Filter{name, json::Value(5), ComparationOperator::kEq, {}});
    get.SetFiltersType(fields);
    const std::vector<EntityInstance> found = GetItems(get);
    // Only the row with qty 5 matches, whatever the field is called.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].payload.Find("code")->as_string(), "Q5");
  }
}

TEST_F(EntityInstanceRepositoryPgTest, TwelveConditionsOverAAndA1) {
  Create({Instance(item_, Uuid::NewV7(), Item("Q5", "[]", 5)),
          Instance(item_, Uuid::NewV7(), Item("Q12", "[]", 12))});
  const FieldType fields[] = {
      {"a", "key_qty_qty", PropertyType::kInteger, false},
      {"a1", "key_code_code", PropertyType::kString, false}};
  // Condition 1 of "a1" and condition 11 of "a" both name "@a12", conditions
  // 2 and 12 "@a13".
  shared::domains::entities::Query query;
  const auto add = [&](const char* field, json::Value value,
                       ComparationOperator op) {
    shared::domains::entities::Query node;
    node.filter = Filter{field, std::move(value), op, {}};
    query.and_.push_back(std::move(node));
  };
  add("a1", json::Value("Q5"), ComparationOperator::kEq);
  add("a1", json::Value("Q12"), ComparationOperator::kNe);
  for (int i = 0; i < 9; ++i)
    add("a", json::Value(12), ComparationOperator::kNe);
  // Only the Q5 row satisfies all twelve conditions when each one is bound to its own value.
  add("a", json::Value(5), ComparationOperator::kEq);
  Get get(std::move(query), std::nullopt);
  get.SetFiltersType(fields);
  const std::vector<EntityInstance> found = GetItems(get);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload.Find("code")->as_string(), "Q5");
}

TEST(EntityInstanceReplicaPgTest, TheFlagChoosesMainOrReplica) {
  testing::MigratedDatabase replica_database;
  // The environment's replica context points at a second migrated database, not at the main one.
  testing::RepositoryEnvironment env(&replica_database);
  const std::shared_ptr<Schema> schema = ItemSchema();
  const auto main_definitions =
      Prepare(env.runner, env.schemas, env.definitions, Shapes(), schema);
  // The same schema and definitions in the replica, written through
  // repositories whose main database is the replica's.
  shared::infrastructure::database::MasterDbContext replica_as_main(
      {env.runner.executor()}, replica_database.connection_string(),
      logging::Logger());
  // These repositories write to the replica database through a main context, so it gets the same
  // schema and tables.
  SchemaRepository replica_schemas(replica_as_main, env.replica,
                                   logging::Logger());
  EntityInstanceRepository replica_instances(replica_as_main, env.replica,
                                             logging::Logger());
  {
    EntityDefinitionRepository replica_definitions(replica_as_main, env.replica,
                                                   logging::Logger());
    env.runner.Await(
        replica_schemas.CreateSchemasAsync(std::span<Schema>(schema.get(), 1)));
    std::vector<EntityDefinition> copies;
    // The copies keep the definition ids, so table names in both databases match and one
    // definition pointer serves reads from either.
    for (const auto& d : main_definitions) copies.push_back(*d);
    env.runner.Await(
        replica_definitions.CreateEntityDefinitionsWithTablesAsync(copies));
  }
  const auto& item = main_definitions[0];
  auto instance = [&](const char* code) {
    EntityInstance i;
    i.id = Uuid::NewV7();
    i.version = Uuid::NewV7();
    i.entity_definition = item;
    i.payload = json::Parse(std::string(R"({"code": ")") + code +
                            R"(", "tags": [], "qty": 1})");
    return std::vector<EntityInstance>{i};
  };
  // Each database gets a different instance, so the code read back shows which one answered.
  env.runner.Await(env.instances.CreateEntityInstancesAsync(instance("main")));
  env.runner.Await(
      replica_instances.CreateEntityInstancesAsync(instance("replica")));
  for (const Database from : {Database::kMain, Database::kReplica}) {
    // Each read finds the single instance of the database the flag names.
    const std::vector<EntityInstance> read =
        env.runner.Await(env.instances.GetAsync(Get{}, item, from));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].payload.Find("code")->as_string(),
              from == Database::kMain ? "main" : "replica");
  }
}

}  // namespace
}  // namespace quorvex::infrastructure::repositories
