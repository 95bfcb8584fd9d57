/*
 * Runs the instance service against a migrated PostgreSQL database. The schema and definition
 * caches are real, but their loaders answer from maps the fixture fills as it stores schemas and
 * definitions through the repositories. The fixture also counts schema loads. Tests create, update
 * and read instances through the service, and they check the stored rows, returned payloads,
 * BusinessException details and the Debug lines the service logs. Each subclass stores its
 * definitions in its constructor, so they exist before every test body runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/cache/entity_definition_cache.hpp"
#include "application/cache/schema_cache.hpp"
#include "application/entity_instances/entity_instance_handlers.hpp"
#include "application/services/compiled_schemas.hpp"
#include "application/services/entity_instance_service.hpp"
#include "infrastructure/repositories/entity_tables_ddl.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/logging/memory_sink.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::application::services {
namespace {

namespace entities = shared::domains::entities;
using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;
using domains::entities::EntityKey;
using domains::entities::EntityReference;
using domains::entities::Schema;
using infrastructure::repositories::EntityTableName;
using shared::infrastructure::exceptions::BusinessException;

// One stored definition of a test: its name and slug, the "$id" of its
// schema, keys, filters and references (property path, referenced name).
struct Shape {
  std::string name;
  // Must equal the "$id" of a schema stored earlier, since StoreDefinitions looks it up with at(),
  // which throws for an unknown URI.
  std::string schema_uri;
  std::vector<EntityKey> keys{};
  std::vector<domains::entities::EntityFilter> filters{};
  // Each pair is a property path such as "$.country" and the name of the referenced definition.
  std::vector<std::pair<std::string, std::string>> references{};
};

// A migrated database with stored schemas and definitions, the real caches
// over loaders that answer from what the test stored (counting their
// calls), and the service over the real instance repository.
class EntityInstanceServicePgTest : public ::testing::Test {
 protected:
  using Env = infrastructure::repositories::testing::RepositoryEnvironment;

  // Stores schema documents (each with its "$id").
  void StoreSchemas(const std::vector<std::string>& documents) {
    std::vector<Schema> batch;
    for (const std::string& text : documents) {
      Schema& schema = batch.emplace_back();
      schema.id = Uuid::NewV7();
      schema.definition = json::Parse(text);
      // Every document must carry "$id", because the Find result is dereferenced without a check.
      schema.definition_id = schema.definition.Find("$id")->as_string();
      schema.definition_version = "1";
      schema.is_active = true;
    }
    // The schemas are stored before they are moved into the map, so the repository and LoadSchemas
    // hold the same ids.
    env_.runner.Await(env_.schemas.CreateSchemasAsync(batch));
    for (Schema& schema : batch) {
      // The map entries are shared, so each definition's schema pointer and LoadSchemas refer to
      // the same Schema object.
      auto kept = std::make_shared<Schema>(std::move(schema));
      schemas_by_uri_[kept->definition_id] = kept;
    }
  }

  // Stores definitions with their tables; references may name any
  // definition of the same call.
  void StoreDefinitions(std::vector<Shape> shapes) {
    std::vector<std::shared_ptr<EntityDefinition>> made;
    // All definitions are built before any reference is resolved, so a reference may name a shape
    // that comes later in the same call, or its own shape.
    for (Shape& shape : shapes) {
      auto definition = std::make_shared<EntityDefinition>();
      definition->id = Uuid::NewV7();
      definition->name = shape.name;
      // Slug and name are the same, which lets Instance, Rows and LoadDefinitions all key on one
      // string.
      definition->slug = shape.name;
      definition->is_active = true;
      definition->keys = std::move(shape.keys);
      definition->filters = std::move(shape.filters);
      definition->set_schema(schemas_by_uri_.at(shape.schema_uri));
      definitions_[shape.name] = definition;
      made.push_back(definition);
    }
    // Uses the index because made[i] was built from shapes[i]. Keys and filters were moved out in
    // the first pass, but references were not.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      for (const auto& [path, target] : shapes[i].references) {
        EntityReference& reference = made[i]->entity_references.emplace_back();
        reference.entity_definition_id = definitions_.at(target)->id;
        // Points into the shared definition held by definitions_, which lives as long as the
        // fixture.
        reference.entity_definition = definitions_.at(target).get();
        reference.property_path = path;
      }
    }
    std::vector<EntityDefinition> batch;
    // The repository gets copies. The shared pointers in definitions_ are what LoadDefinitions
    // hands to the cache.
    for (const auto& definition : made) batch.push_back(*definition);
    env_.runner.Await(
        env_.definitions.CreateEntityDefinitionsWithTablesAsync(batch));
  }

  // Builds an unstored instance whose definition carries only a slug. The service swaps in the
  // cached definition, as CreateGeneratesMissingIdsAndKeepsGivenOnes checks. A nil id or version
  // is the default.
  static EntityInstance Instance(const std::string& slug,
                                 const std::string& payload,
                                 Uuid id = Uuid::Nil(),
                                 Uuid version = Uuid::Nil()) {
    EntityInstance instance;
    instance.id = id;
    instance.version = version;
    auto definition = std::make_shared<EntityDefinition>();
    definition->slug = slug;
    instance.entity_definition = std::move(definition);
    instance.payload = json::Parse(payload);
    return instance;
  }

  // Takes the vector by reference because the service fills ids, versions and definitions into the
  // caller's instances, which later assertions read.
  std::vector<EntityInstance> Create(std::vector<EntityInstance>& instances) {
    return env_.runner.Await(service_.CreateEntityInstancesAsync(instances));
  }
  std::vector<EntityInstance> Update(std::vector<EntityInstance>& instances) {
    return env_.runner.Await(service_.UpdateEntityInstancesAsync(instances));
  }
  // `get` is taken by reference so tests can read the pagination meta the service writes back.
  std::vector<EntityInstance> Get(entities::Get& get, const std::string& slug) {
    return env_.runner.Await(service_.GetAsync(get, slug));
  }
  // The details of the BusinessException that creating `instances` raises.
  std::vector<std::string> CreateFailure(
      std::vector<EntityInstance> instances) {
    // Only BusinessException is caught; any other exception leaves the test. If nothing is thrown,
    // a failure is recorded and the result is empty.
    try {
      Create(instances);
    } catch (const BusinessException& e) {
      std::vector<std::string> texts;
      for (const auto& detail : e.error().details) {
        texts.push_back(detail.message);
      }
      return texts;
    }
    ADD_FAILURE() << "no BusinessException";
    return {};
  }
  // "entity_id|version|is_latest" of every stored row of `name`.
  std::vector<std::string> Rows(const std::string& name) {
    // Rows are sorted by entity_id and then version. Row builds the same "id|version|flag" text,
    // so the two compare as plain strings.
    return env_.database.Rows(
        "SELECT entity_id || '|' || version || '|' || is_latest FROM " +
        EntityTableName(definitions_.at(name)->id) +
        " ORDER BY entity_id, version");
  }
  static std::string Row(const Uuid& id, const Uuid& version, bool latest) {
    return id.ToString() + "|" + version.ToString() + "|" +
           (latest ? "true" : "false");
  }

  boost::asio::awaitable<std::vector<Schema>> LoadSchemas(
      entities::Filter condition) {
    // Counted on every load, so SchemaIsCompiledOnceAndLoadedOnce can tell whether a second create
    // reached the loader.
    ++schema_loads_;
    std::vector<Schema> found;
    for (const auto& [uri, schema] : schemas_by_uri_) {
      // A filter on "id" is matched by Uuid, and any other field by comparing its string value to
      // the "$id". std::get throws if the value holds the other type.
      const bool match = condition.field == "id"
                             ? std::get<Uuid>(condition.value) == schema->id
                             : std::get<std::string>(condition.value) == uri;
      if (match) found.push_back(*schema);
    }
    co_return found;
  }
  boost::asio::awaitable<std::vector<cache::EntityDefinitionCache::Definition>>
  LoadDefinitions(entities::Filter condition) {
    std::vector<cache::EntityDefinitionCache::Definition> found;
    // The filter value is taken as the slug. An unknown slug yields an empty list, which
    // UnknownSlugAndUnknownRefAreNotFound expects to surface as NotFound.
    const auto it = definitions_.find(std::get<std::string>(condition.value));
    if (it != definitions_.end()) found.push_back(it->second);
    co_return found;
  }

  // Members are initialized in declaration order. env_, both caches and compiled_ must therefore
  // come before service_, which takes references to them.
  Env env_;
  std::map<std::string, std::shared_ptr<Schema>> schemas_by_uri_;
  std::map<std::string, std::shared_ptr<EntityDefinition>> definitions_;
  int schema_loads_ = 0;
  // The loader lambdas capture `this`, so they read the maps as they are when a cache calls them,
  // including entries stored after construction.
  cache::SchemaCache schema_cache_{
      [this](entities::Filter condition, logging::LogScope) {
        return LoadSchemas(std::move(condition));
      },
      std::chrono::seconds(60)};
  cache::EntityDefinitionCache definition_cache_{
      [this](entities::Filter condition, logging::LogScope) {
        return LoadDefinitions(std::move(condition));
      },
      std::chrono::seconds(60)};
  // Kept across calls, so one compilation serves every create in a test.
  CompiledSchemas compiled_;
  // What the service writes, at Debug.
  std::shared_ptr<logging::MemorySink> sink_ =
      std::make_shared<logging::MemorySink>();
  EntityInstanceService service_{env_.instances, definition_cache_,
                                 schema_cache_, DebugLogger(sink_), compiled_};

 private:
  // Sends Debug and higher to the memory sink only, with caller info turned off, so the BEGIN and
  // END lines can be compared as plain messages.
  static logging::Logger DebugLogger(
      std::shared_ptr<logging::MemorySink> sink) {
    logging::LoggerOptions options;
    options.minimum_level = logging::Level::kDebug;
    options.caller_info = false;
    options.sinks.push_back(std::move(sink));
    return logging::Logger::Create(options);
  }
};

// Requires a string "code" and allows an integer "qty". WrongTypesAndMissingRequiredAreAllReported
// breaks both rules.
constexpr char kItemSchema[] = R"({"$id": "https://example.com/item",
  "type": "object", "required": ["code"],
  "properties": {"code": {"type": "string"}, "qty": {"type": "integer"}}})";

class ItemServicePgTest : public EntityInstanceServicePgTest {
 protected:
  ItemServicePgTest() {
    StoreSchemas({kItemSchema});
    // "item" has one key "Code" on $.code. It also has two filters: "id" on that key path, and
    // "loose" on $.qty, which is not a key path.
    StoreDefinitions({{"item",
                       "https://example.com/item",
                       {{"Code", {"$.code"}, false}},
                       {{"id", "$.code"}, {"loose", "$.qty"}}}});
  }
};

// Nil ids and versions are replaced by distinct version-7 UUIDs, while given ones are kept. The
// caller's vector is rewritten in place, including the cached definition with its schema attached.
TEST_F(ItemServicePgTest, CreateGeneratesMissingIdsAndKeepsGivenOnes) {
  const Uuid id = Uuid::NewV7();
  const Uuid version = Uuid::NewV7();
  std::vector<EntityInstance> instances = {
      Instance("item", R"({"code": "a"})"),
      Instance("item", R"({"code": "b"})", id, version)};
  const auto stored = Create(instances);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(instances[0].id.version(), 7);
  EXPECT_EQ(instances[0].version.version(), 7);
  EXPECT_NE(instances[0].id, instances[0].version);
  EXPECT_EQ(instances[1].id, id);
  EXPECT_EQ(instances[1].version, version);
  EXPECT_EQ(stored[0].id, instances[0].id);
  EXPECT_EQ(stored[1].version, version);
  EXPECT_EQ(instances[0].entity_definition, definitions_.at("item"));
  EXPECT_NE(instances[0].entity_definition->schema(), nullptr);
}

TEST_F(ItemServicePgTest, NewVersionBecomesLatestAndInPlaceUpdateKeepsFlags) {
  std::vector<EntityInstance> first = {Instance("item", R"({"code": "a"})")};
  Create(first);
  const Uuid id = first[0].id;
  std::vector<EntityInstance> second = {
      Instance("item", R"({"code": "b"})", id)};
  Create(second);
  const auto flags = std::vector<std::string>{Row(id, first[0].version, false),
                                              Row(id, second[0].version, true)};
  EXPECT_EQ(Rows("item"), flags);

  // Naming both id and version makes Update rewrite that row's payload in place and set
  // updated_at. The flags stay as they were, so the rewritten older row remains not latest.
  std::vector<EntityInstance> rewrite = {
      Instance("item", R"({"code": "c"})", id, first[0].version)};
  const auto updated = Update(rewrite);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_TRUE(updated[0].updated_at.has_value());
  EXPECT_EQ(Rows("item"), flags);
  EXPECT_EQ(env_.database.Value("SELECT payload->>'code' FROM " +
                                EntityTableName(definitions_.at("item")->id) +
                                " WHERE version = '" +
                                first[0].version.ToString() + "'"),
            "c");
}

TEST_F(ItemServicePgTest, MixedMissingAndNamedVersionsAllBecomeNewVersions) {
  std::vector<EntityInstance> first = {Instance("item", R"({"code": "a"})")};
  Create(first);
  const Uuid other = Uuid::NewV7();
  const Uuid named = Uuid::NewV7();
  // One element lacks a version, so the whole batch becomes new versions. The element that named
  // "named" keeps it, and the first element gets a generated version-7 version.
  std::vector<EntityInstance> batch = {
      Instance("item", R"({"code": "b"})", first[0].id),
      Instance("item", R"({"code": "c"})", other, named)};
  const auto stored = Update(batch);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(batch[0].version.version(), 7);
  EXPECT_EQ(batch[1].version, named);
  auto expected = std::vector<std::string>{
      Row(first[0].id, first[0].version, false),
      Row(first[0].id, batch[0].version, true), Row(other, named, true)};
  // Sorted so the expectation follows the ORDER BY of Rows, whatever order the generated ids fall
  // in.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Rows("item"), expected);
}

TEST_F(ItemServicePgTest, UndefinedPayloadOnUpdateIsAFailureNotACrash) {
  std::vector<EntityInstance> batch = {Instance("item", "{}")};
  // A default json::Value is undefined. Update does not run the command validator, so the service
  // itself must reject it, and no row is written.
  batch[0].payload = json::Value();
  EXPECT_THROW(Update(batch),
               shared::infrastructure::exceptions::InvalidOperationError);
  EXPECT_TRUE(Rows("item").empty());
}

TEST_F(ItemServicePgTest, GetDefaultsReadFiftyAndLimitBelowOneReadsHundred) {
  std::vector<EntityInstance> many;
  // 55 instances are stored, more than the default page of 50.
  for (int i = 0; i < 55; ++i) {
    many.push_back(
        Instance("item", R"({"code": "c)" + std::to_string(i) + "\"}"));
  }
  Create(many);
  entities::Get plain;
  EXPECT_EQ(Get(plain, "item").size(), 50u);
  // With no meta given, the service reads 50 rows and writes the limit of 50 back into the
  // request.
  EXPECT_EQ(plain.meta->pagination->limit, 50);

  entities::Get zero;
  // A limit of 0 is below one, so the service replaces it with 100 and all 55 rows fit in the
  // page.
  zero.meta.emplace().pagination.emplace().limit = 0;
  EXPECT_EQ(Get(zero, "item").size(), 55u);
  EXPECT_EQ(zero.meta->pagination->limit, 100);

  // The handler's response meta shows 100 without a pagination.
  entity_instance::queries::get_entity_instances::GetEntityInstancesQueryHandler
      handler(service_, logging::Logger());
  entity_instance::queries::get_entity_instances::GetEntityInstancesQuery query;
  query.slug = "item";
  const auto response = env_.runner.Await(handler.HandleAsync(query, {}));
  EXPECT_EQ(response.entities.size(), 50u);
  // The handler still returns 50 rows, yet its meta reports 100. The cursor's previous and next
  // are the ids of the first and last returned entities.
  EXPECT_EQ(response.meta->pagination->limit, 100);
  EXPECT_EQ(response.meta->pagination->cursor->previous,
            response.entities.front().id);
  EXPECT_EQ(response.meta->pagination->cursor->next,
            response.entities.back().id);
}

TEST_F(ItemServicePgTest, CommandHandlersAnswerWithTheStoredVersions) {
  namespace create = entity_instance::commands::create_entity_instances;
  namespace update = entity_instance::commands::update_entity_instances;
  create::CreateEntityInstancesCommandHandler create_handler(service_,
                                                             logging::Logger());
  create::CreateEntityInstancesCommand command;
  command.slug = "item";
  entity_instance::models::RequestEntityDto entity;
  entity.payload = json::Parse(R"({"code": "a"})");
  // The command's entities default to an empty vector rather than nullopt, so it can be pushed to
  // directly.
  command.entities->push_back(entity);
  const auto created =
      env_.runner.Await(create_handler.HandleAsync(command, {}));
  ASSERT_EQ(created.entities.size(), 1u);
  EXPECT_EQ(created.entities[0].payload, entity.payload);
  EXPECT_EQ(created.entities[0].version.version(), 7);
  EXPECT_NE(created.entities[0].created_at.time_since_epoch().count(), 0);
  // A fresh create has a creation time but no update time.
  EXPECT_FALSE(created.entities[0].updated_at.has_value());

  // An empty update touches nothing and answers an empty list.
  update::UpdateEntityInstancesCommandHandler update_handler(service_,
                                                             logging::Logger());
  update::UpdateEntityInstancesCommand empty;
  empty.slug = "item";
  // The default empty list reaches the service unvalidated here, and the answer is empty.
  EXPECT_TRUE(env_.runner.Await(update_handler.HandleAsync(empty, {}))
                  .entities.empty());
  EXPECT_EQ(Rows("item").size(), 1u);
}

TEST_F(ItemServicePgTest, DefinitionFilterShadowsTheBuiltInField) {
  std::vector<EntityInstance> instances = {
      Instance("item", R"({"code": "a"})"),
      Instance("item", R"({"code": "b"})")};
  Create(instances);
  // "ID" matches the filter "id" on $.code before the built-in id field.
  entities::Get by_code(entities::Filter{"ID", std::string("b")});
  const auto found = Get(by_code, "item");
  ASSERT_EQ(found.size(), 1u);
  // Only the instance with code "b" matches the filter on $.code.
  EXPECT_EQ(found[0].id, instances[1].id);
  // A filter whose path is not a key path has no column: the query fails.
  entities::Get loose(entities::Filter{"loose", std::string("1")});
  EXPECT_ANY_THROW(Get(loose, "item"));
}

TEST_F(ItemServicePgTest, WrongTypesAndMissingRequiredAreAllReported) {
  // The instance has a given id and breaks two rules. The test expects one detail per schema error
  // in property order, then the payload, then the schema text: four in all.
  const std::vector<std::string> two = CreateFailure(
      {Instance("item", R"({"code": 1, "qty": "x"})", Uuid::NewV7())});
  ASSERT_EQ(two.size(), 4u);
  EXPECT_NE(
      two[0].find(", ErrorDetail: Path: /properties/code, Location: /code"),
      std::string::npos);
  EXPECT_NE(two[1].find(", ErrorDetail: Path: /properties/qty, Location: /qty"),
            std::string::npos);
  EXPECT_NE(two[2].find(", EntityMasterData: {\"code\":1,\"qty\":\"x\"}"),
            std::string::npos);
  EXPECT_NE(two[3].find(", SchemaDefinition: {\"$id\":"), std::string::npos);
  for (const std::string& text : two)
    EXPECT_EQ(text.rfind("EntityId: ", 0), 0u);

  const std::vector<std::string> both =
      CreateFailure({Instance("item", R"({"qty": "x"})")});
  ASSERT_EQ(both.size(), 4u);
  EXPECT_NE(both[0].find("Key: required"), std::string::npos);
  EXPECT_NE(both[1].find("Location: /qty : Key: type"), std::string::npos);
  // Nothing is stored when a create fails validation.
  EXPECT_TRUE(Rows("item").empty());
}

TEST_F(ItemServicePgTest, SchemaIsCompiledOnceAndLoadedOnce) {
  std::vector<EntityInstance> first = {Instance("item", R"({"code": "a"})")};
  Create(first);
  const int loads = schema_loads_;
  // The first create leaves a compiled entry for the definition's schema.
  EXPECT_NE(compiled_.Find(first[0].entity_definition->schema()), nullptr);
  std::vector<EntityInstance> second = {Instance("item", R"({"code": "b"})")};
  Create(second);
  // The second create finds the schema in the cache, so the loader count is unchanged.
  EXPECT_EQ(schema_loads_, loads);
}

TEST_F(EntityInstanceServicePgTest, UnknownSlugAndUnknownRefAreNotFound) {
  StoreSchemas({R"({"$id": "https://example.com/loose",
                    "properties": {"a": {"$ref": "https://example.com/none"}}})"});
  StoreDefinitions({{"loose", "https://example.com/loose"}});
  // "nothing" has no definition, so LoadDefinitions answers empty.
  EXPECT_EQ(CreateFailure({Instance("nothing", "{}")}),
            std::vector<std::string>{"NotFound. EntityDefinition not found."});
  // The definition exists, but resolving its $ref finds no schema, and the failure names the
  // schemas.
  EXPECT_EQ(CreateFailure({Instance("loose", "{}")}),
            std::vector<std::string>{"NotFound. schemas not found."});
}

TEST_F(EntityInstanceServicePgTest,
       RecursiveAndMutuallyReferencingSchemasValidate) {
  // "tree" refers to itself, while "ping" and "pong" refer to each other. "pong" gets no
  // definition, but its schema is stored, so the $ref still resolves.
  StoreSchemas({R"({"$id": "https://example.com/tree", "type": "object",
                    "properties": {"name": {"type": "string"},
                                   "child": {"$ref": "https://example.com/tree"}}})",
                R"({"$id": "https://example.com/ping", "type": "object",
                    "properties": {"n": {"type": "integer"},
                                   "pong": {"$ref": "https://example.com/pong"}}})",
                R"({"$id": "https://example.com/pong", "type": "object",
                    "properties": {"ping": {"$ref": "https://example.com/ping"}}})"});
  StoreDefinitions({{"tree", "https://example.com/tree"},
                    {"ping", "https://example.com/ping"}});
  std::vector<EntityInstance> good = {
      Instance("tree", R"({"name": "a", "child": {"child": {"name": "c"}}})"),
      Instance("ping", R"({"n": 1, "pong": {"ping": {"n": 2}}})")};
  EXPECT_EQ(Create(good).size(), 2u);
  // Each failing instance yields one error, its payload and its schema. That makes six details, so
  // the second instance's error is at index 3.
  const auto deep = CreateFailure(
      {Instance("tree", R"({"child": {"child": {"name": 3}}})", Uuid::NewV7()),
       Instance("ping", R"({"pong": {"ping": {"n": "x"}}})", Uuid::NewV7())});
  ASSERT_EQ(deep.size(), 6u);
  EXPECT_NE(deep[0].find("Location: /child/child/name"), std::string::npos);
  EXPECT_NE(deep[3].find("Location: /pong/ping/n"), std::string::npos);
}

constexpr char kCountrySchema[] = R"({"$id": "https://example.com/country",
  "type": "object", "properties": {"name": {"type": "string"}}})";
// "customer" requires a name inside "country". A sent reference carries only id, version and note,
// so this requirement can only hold once the reference is replaced by the country's payload.
constexpr char kCustomerSchema[] = R"({"$id": "https://example.com/customer",
  "type": "object", "properties": {"name": {"type": "string"},
  "country": {"type": "object", "required": ["name"]}}})";
// "order" likewise requires "country" inside "customer", which is only present two levels into the
// expansion.
constexpr char kOrderSchema[] = R"({"$id": "https://example.com/order",
  "type": "object", "properties": {"customer": {"type": "object",
  "required": ["country"]}}})";

class ReferenceServicePgTest : public EntityInstanceServicePgTest {
 protected:
  ReferenceServicePgTest() {
    StoreSchemas({kCountrySchema, kCustomerSchema, kOrderSchema});
    // "customer" refers to "country" at $.country, and "order" refers to "customer" at $.customer.
    // "country" has a filter "id" on $.name.
    StoreDefinitions(
        {{"country", "https://example.com/country", {}, {{"id", "$.name"}}},
         {"customer",
          "https://example.com/customer",
          {},
          {},
          {{"$.country", "country"}}},
         {"order",
          "https://example.com/order",
          {},
          {},
          {{"$.customer", "customer"}}}});
  }

  static std::string Ref(const EntityInstance& instance) {
    // The extra "note" member does not appear in an expanded payload, as the expected text in
    // ReferencesAreExpandedAtTwoLevels shows.
    return R"({"id": ")" + instance.id.ToString() + R"(", "version": ")" +
           instance.version.ToString() + R"(", "note": "dropped"})";
  }
};

TEST_F(ReferenceServicePgTest, ReferencesAreExpandedAtTwoLevels) {
  std::vector<EntityInstance> country = {
      Instance("country", R"({"name": "NL"})")};
  Create(country);
  std::vector<EntityInstance> customer = {Instance(
      "customer", R"({"name": "Ann", "country": )" + Ref(country[0]) + "}")};
  Create(customer);
  const std::string sent = R"({"customer": )" + Ref(customer[0]) + "}";
  std::vector<EntityInstance> order = {Instance("order", sent)};
  // The order passes only if validation saw the customer and, inside it, the country.
  const auto stored = Create(order);

  // Stored and returned as sent, although validation saw the payloads.
  EXPECT_EQ(stored[0].payload, json::Parse(sent));
  // The column is jsonb, which orders members its own way: compare there.
  EXPECT_EQ(env_.database.Value("SELECT payload::jsonb = '" + sent +
                                "'::jsonb FROM " +
                                EntityTableName(definitions_.at("order")->id)),
            "t");

  entities::Get get;
  const auto found = Get(get, "order");
  ASSERT_EQ(found.size(), 1u);
  // Each reference becomes an object of id, version and the referenced payload, at both levels,
  // and "note" is gone.
  const std::string expected =
      R"({"customer":{"id":")" + customer[0].id.ToString() +
      R"(","version":")" + customer[0].version.ToString() +
      R"(","payload":{"name":"Ann","country":{"id":")" +
      country[0].id.ToString() + R"(","version":")" +
      country[0].version.ToString() + R"(","payload":{"name":"NL"}}}}})";
  EXPECT_EQ(json::Write(found[0].payload), expected);

  // A reference to a version that is not stored fails the request.
  EntityInstance missing = country[0];
  // The id is stored, but this version is not.
  missing.version = Uuid::NewV7();
  std::vector<EntityInstance> dangling = {
      Instance("customer", R"({"country": )" + Ref(missing) + "}")};
  EXPECT_THROW(Create(dangling),
               shared::infrastructure::exceptions::InvalidOperationError);
}

// Every expansion begins with its line, also for a definition without
// references, and a reference's lookup binds its conditions between the
// lines of SetFiltersType.
TEST_F(ReferenceServicePgTest, ExpansionAndLookupLines) {
  std::vector<EntityInstance> country = {
      Instance("country", R"({"name": "NL"})")};
  sink_->Clear();
  Create(country);
  // A create logs these three BEGIN lines and no END line for them. The expansion line appears
  // even though "country" has no references.
  EXPECT_EQ(
      sink_->messages(),
      (std::vector<std::string>{"BEGIN CreateMasterDataAsync",
                                "BEGIN ValidateUpsertMasterDataThrowException",
                                "BEGIN PopulateReferencesAsync"}));
  std::vector<EntityInstance> customer = {Instance(
      "customer", R"({"name": "Ann", "country": )" + Ref(country[0]) + "}")};
  Create(customer);

  sink_->Clear();
  entities::Get get;
  ASSERT_EQ(Get(get, "customer").size(), 1u);
  // Reading a customer logs its own lookup and then a nested lookup for the country, each with a
  // SetFiltersType pair and an expansion line.
  EXPECT_EQ(sink_->messages(),
            (std::vector<std::string>{
                "BEGIN GetAsync", "BEGIN SetFiltersType", "END SetFiltersType",
                "BEGIN PopulateReferencesAsync", "BEGIN GetAsync",
                "BEGIN SetFiltersType", "END SetFiltersType",
                "BEGIN PopulateReferencesAsync"}));
}

TEST_F(ReferenceServicePgTest,
       ReferencedPayloadIsValidatedInPlaceOfTheReference) {
  // The country's payload lacks "name", which the customer's schema requires
  // of what stands at "country".
  std::vector<EntityInstance> country = {Instance("country", R"({})")};
  Create(country);
  const auto texts = CreateFailure(
      {Instance("customer", R"({"country": )" + Ref(country[0]) + "}")});
  // There are three details: one error, the payload and the schema.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("Location: /country : Key: required"),
            std::string::npos);
  // The reported payload is the one validation saw, with the reference replaced by the country's
  // empty payload.
  EXPECT_NE(texts[1].find(R"(EntityMasterData: {"country":{}})"),
            std::string::npos);
}

TEST_F(EntityInstanceServicePgTest, AnInstanceCycleTerminates) {
  StoreSchemas({R"({"$id": "https://example.com/node", "type": "object"})"});
  StoreDefinitions(
      {{"node", "https://example.com/node", {}, {}, {{"$.next", "node"}}}});
  // Two instances that name each other, written past the service as an
  // in-place rewrite could leave them.
  const auto definition = definitions_.at("node");
  EntityInstance a = Instance("node", "{}", Uuid::NewV7(), Uuid::NewV7());
  EntityInstance b = Instance("node", "{}", Uuid::NewV7(), Uuid::NewV7());
  const auto ref = [](const EntityInstance& i) {
    return R"({"id":")" + i.id.ToString() + R"(","version":")" +
           i.version.ToString() + R"("})";
  };
  a.payload = json::Parse(R"({"next":)" + ref(b) + "}");
  b.payload = json::Parse(R"({"next":)" + ref(a) + "}");
  a.entity_definition = definition;
  b.entity_definition = definition;
  const std::vector<EntityInstance> both = {a, b};
  // Written through the repository, bypassing the service, so neither reference is checked when
  // the pair is stored.
  env_.runner.Await(env_.instances.CreateEntityInstancesAsync(both));

  entities::Get get(entities::Filter{"id", a.id});
  const auto found = Get(get, "node");
  ASSERT_EQ(found.size(), 1u);
  // a's "next" is expanded to b, but b's "next" stays the raw reference to a, so the expansion
  // stops at the first repeated instance.
  EXPECT_EQ(json::Write(found[0].payload),
            R"({"next":{"id":")" + b.id.ToString() + R"(","version":")" +
                b.version.ToString() + R"(","payload":{"next":)" + ref(a) +
                "}}}");

  // Validation through the cycle ends too.
  std::vector<EntityInstance> third = {
      Instance("node", R"({"next":)" + ref(a) + "}")};
  // A new instance referring into the cycle validates and is stored once.
  EXPECT_EQ(Create(third).size(), 1u);
}

}  // namespace
}  // namespace quorvex::application::services
