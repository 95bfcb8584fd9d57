/*
 * Exercises the schema and entity definition services against the database of a
 * RepositoryEnvironment, checking both the objects the services return and the rows and tables
 * left behind, via SQL run on `env_.database`. Each test builds a fresh fixture whose helpers
 * create schema batches, build definition requests and await the asynchronous service calls on
 * `env_.runner`. Schema tests cover id and version defaults, duplicate and `$ref` refusals, and
 * updates. Definition tests cover loading with schemas and references, reference cycles,
 * all-or-nothing creation, error kinds and what an update leaves untouched. The last test drives
 * the update handler to check its log line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/entity_definition_handlers.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "application/schemas/schema_handlers.hpp"
#include "application/services/entity_definition_service.hpp"
#include "application/services/schema_service.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"
#include "platform/logging/memory_sink.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::application::services {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityReference;
using domains::entities::Schema;
using infrastructure::repositories::testing::RepositoryEnvironment;
using shared::infrastructure::exceptions::BusinessException;
namespace create_defs = entity_definition::commands::create_entity_definitions;
namespace update_defs = entity_definition::commands::update_entity_definitions;
namespace def_models = entity_definition::models;

// The returned schema has no id, version or definition id set, so a create fills them in. The
// tests rely on this for generated ids and the "1.0" default version.
Schema Document(const std::string& json) {
  Schema schema;
  schema.definition = json::Parse(json);
  schema.is_active = true;
  return schema;
}

// The two string properties "code" and "other" are what the definition tests' keys (`$.code`) and
// references (`$.other`) point at. A path outside them makes table creation fail.
std::string ObjectSchema(const std::string& id) {
  return R"({"$id": ")" + id +
         R"(", "type": "object", "properties": {"code": {"type": "string"},
         "other": {"type": "string"}}})";
}

// Keeps the detail messages in their order, with repeats, so tests can compare both order and
// duplicates.
std::vector<std::string> Details(const BusinessException& e) {
  std::vector<std::string> texts;
  for (const auto& detail : e.error().details) texts.push_back(detail.message);
  return texts;
}

class ServicesTest : public ::testing::Test {
 protected:
  // The batch is passed by reference because the service writes generated ids and times back into
  // it; `StoredSchema` and `IdsAreGeneratedOnlyWhenAbsent` read them afterwards.
  void Create(std::vector<Schema>& batch) {
    env_.runner.Await(schemas_.CreateSchemasAsync(batch));
  }
  // The details of the BusinessException a create of `batch` raises.
  std::vector<std::string> CreateRefused(std::vector<Schema> batch) {
    // A refusal must be a BusinessException with code 1000; any other exception escapes and fails
    // the test.
    try {
      Create(batch);
    } catch (const BusinessException& e) {
      EXPECT_EQ(e.error().code, 1000);
      return Details(e);
    }
    // Returning an empty list also makes the caller's comparison of details fail.
    ADD_FAILURE() << "the create passed";
    return {};
  }
  // Returns the count as text, so callers compare with strings such as "0".
  std::string Count(const std::string& table) {
    return env_.database.Value("SELECT count(*) FROM " + table);
  }
  // Returns the id the create generated for the stored schema.
  Uuid StoredSchema(const std::string& uri) {
    std::vector<Schema> batch{Document(ObjectSchema(uri))};
    Create(batch);
    return batch[0].id;
  }
  // The slug is the name. There is one key, "Code" on `$.code`, and filters are empty. A defaulted
  // `references` is a present but empty list; calling `reset()` on it makes it absent instead.
  def_models::EntityDefinitionRequest Request(
      const std::string& name, const Uuid& schema_id,
      std::vector<def_models::EntityReferenceDto> references = {}) {
    def_models::EntityDefinitionRequest request;
    request.name = name;
    request.slug = name;
    request.schema_id = schema_id;
    request.is_active = true;
    request.keys = std::vector<def_models::KeyDto>{{"Code", {"$.code"}, true}};
    request.filters = std::vector<def_models::FilterDto>{};
    request.entity_references = std::move(references);
    return request;
  }
  // Goes through the create command's mapping to domain definitions, as a handler would, before
  // calling the service.
  std::vector<EntityDefinition> CreateDefinitions(
      std::vector<def_models::EntityDefinitionRequest> requests) {
    create_defs::CreateEntityDefinitionsCommand command{std::move(requests)};
    return env_.runner.Await(definitions_.CreateEntityDefinitionsAsync(
        command.ToEntityDestination()));
  }
  // No query means every stored definition is returned.
  std::vector<std::shared_ptr<const EntityDefinition>> GetAll() {
    return env_.runner.Await(definitions_.GetAsync(std::nullopt));
  }

  // Declaration order is initialization order: `schemas_` needs `env_`, and `definitions_` borrows
  // `schemas_`, so these three members must stay in this order.
  RepositoryEnvironment env_;
  SchemaService schemas_{env_.schemas, logging::Logger()};
  EntityDefinitionService definitions_{env_.definitions, schemas_,
                                       logging::Logger()};
};

// The first schema has no id and gets a version-7 UUID; the second keeps its given id and is
// stored under it exactly once.
TEST_F(ServicesTest, IdsAreGeneratedOnlyWhenAbsent) {
  const Uuid given = Uuid::NewV7();
  std::vector<Schema> batch{Document(ObjectSchema("https://example.com/a")),
                            Document(ObjectSchema("https://example.com/b"))};
  batch[1].id = given;
  Create(batch);
  EXPECT_EQ(batch[0].id.version(), 7);
  EXPECT_EQ(batch[1].id, given);
  EXPECT_EQ(
      env_.database.Value("SELECT count(*) FROM schema WHERE schema_id = '" +
                          given.ToString() + "'"),
      "1");
}

TEST_F(ServicesTest, VersionAbsentGivenOrNull) {
  std::vector<Schema> batch{
      Document(ObjectSchema("https://example.com/v1")),
      Document(R"({"$id": "HTTPS://Example.com/v2", "version": "2.1"})")};
  Create(batch);
  EXPECT_EQ(env_.database.Rows("SELECT definition_id || ' ' || "
                               "definition_version FROM schema ORDER BY 1"),
            (std::vector<std::string>{"https://example.com/v1 1.0",
                                      "https://example.com/v2 2.1"}));
  std::vector<Schema> null_version{
      Document(R"({"$id": "https://example.com/v3", "version": null})")};
  // A null version raises std::invalid_argument, and a numeric one raises some exception. Neither
  // stores a row, so the count stays at the two schemas above.
  EXPECT_THROW(Create(null_version), std::invalid_argument);
  std::vector<Schema> number_version{
      Document(R"({"$id": "https://example.com/v4", "version": 2})")};
  EXPECT_ANY_THROW(Create(number_version));
  EXPECT_EQ(Count("schema"), "2");
}

// The comparison of uris ignores case, so "EXAMPLE.com/person" clashes with the stored
// "example.com/person". A uri repeated within one batch is also refused, and each refused batch
// stores none of its schemas, leaving only the first one.
TEST_F(ServicesTest, DuplicateUrisAreRefusedAndNothingIsStored) {
  StoredSchema("https://example.com/person");
  EXPECT_EQ(
      CreateRefused({Document(ObjectSchema("https://example.com/new")),
                     Document(ObjectSchema("https://EXAMPLE.com/person"))}),
      (std::vector<std::string>{"Schema with the same uri already exists."}));
  EXPECT_EQ(
      CreateRefused({Document(ObjectSchema("https://example.com/twice")),
                     Document(ObjectSchema("https://example.com/twice"))}),
      (std::vector<std::string>{"Schema with the same uri already exists."}));
  EXPECT_EQ(Count("schema"), "1");
}

// Updating a schema with its own uri is not taken as a duplicate; the update sets `updated_at` and
// stores the new version.
TEST_F(ServicesTest, UpdateKeepingItsOwnUriPasses) {
  const Uuid id = StoredSchema("https://example.com/person");
  std::vector<Schema> update{
      Document(R"({"$id": "https://example.com/person", "version": "2.0"})")};
  update[0].id = id;
  env_.runner.Await(schemas_.UpdateSchemasAsync(update));
  EXPECT_TRUE(update[0].updated_at.has_value());
  EXPECT_EQ(env_.database.Value("SELECT definition_version FROM schema"),
            "2.0");
}

// The sibling in the same batch is reported because only stored schemas count. The two identical
// missing refs give two details, while "" and the stored uri give none.
TEST_F(ServicesTest, ReferenceChecks) {
  StoredSchema("https://example.com/stored");
  // A schema of the same request does not count, a missing one named twice
  // gives two details, and an empty "$ref" is not checked.
  EXPECT_EQ(
      CreateRefused(
          {Document(ObjectSchema("https://example.com/sibling")),
           Document(R"({"$id": "https://example.com/refs", "properties": {
             "a": {"$ref": "https://example.com/sibling"},
             "b": {"$ref": "https://example.com/missing"},
             "c": {"$ref": "https://example.com/missing"},
             "d": {"$ref": ""}, "e": {"$ref": "https://example.com/stored"}}})")}),
      (std::vector<std::string>{
          "Referenced schema with urn 'https://example.com/sibling' does not "
          "exist.",
          "Referenced schema with urn 'https://example.com/missing' does not "
          "exist.",
          "Referenced schema with urn 'https://example.com/missing' does not "
          "exist."}));
  std::vector<Schema> fine{Document(
      R"({"$id": "https://example.com/fine", "properties": {"d": {"$ref": ""},
      "e": {"$ref": "https://example.com/stored"}}})")};
  Create(fine);
  // A `$ref` that is not a string must fail with a general exception, not a BusinessException.
  std::vector<Schema> bad{
      Document(R"({"$id": "https://example.com/bad", "$ref": 5})")};
  try {
    Create(bad);
    ADD_FAILURE() << "a numeric $ref passed";
  } catch (const BusinessException&) {
    ADD_FAILURE() << "a numeric $ref is not a business error";
  } catch (const std::exception&) {
  }
  // The stored schema plus "fine": the refused and failing batches added nothing.
  EXPECT_EQ(Count("schema"), "2");
}

// Address references country, and person's references are made absent before the create.
TEST_F(ServicesTest, DefinitionsAreLoadedWithSchemasAndReferences) {
  const Uuid schema_id = StoredSchema("https://example.com/item");
  const Uuid country = Uuid::NewV7();
  const Uuid address = Uuid::NewV7();
  auto country_request = Request("country", schema_id);
  country_request.id = country;
  auto address_request = Request("address", schema_id, {{country, "$.other"}});
  address_request.id = address;
  auto person_request = Request("person", schema_id, {{address, "$.other"}});
  // Absent references are stored as an empty list: `stored[2]` has none.
  person_request.entity_references.reset();  // absent: no references
  const auto stored =
      CreateDefinitions({country_request, address_request, person_request});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2].id.version(), 7);
  EXPECT_TRUE(stored[2].entity_references.empty());
  // Two tables per definition.
  EXPECT_EQ(
      env_.database.Value(
          "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'entity_%' "
          "AND tablename NOT LIKE 'entity_definition%'"),
      "6");

  // Only address matches the slug filter, yet its referenced country is loaded with its schema.
  std::optional<shared::domains::entities::Get> by_slug(std::in_place);
  by_slug->query.filter = shared::domains::entities::Filter{
      "slug", std::string("address"),
      shared::domains::entities::ComparationOperator::kEq, std::nullopt};
  const auto read = env_.runner.Await(definitions_.GetAsync(by_slug));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->schema()->definition_id, "https://example.com/item");
  ASSERT_EQ(read[0]->entity_references.size(), 1u);
  const EntityDefinition* referenced =
      read[0]->entity_references[0].entity_definition;
  ASSERT_NE(referenced, nullptr);
  EXPECT_EQ(referenced->id, country);
  EXPECT_EQ(referenced->name, "country");
  ASSERT_NE(referenced->schema(), nullptr);
  EXPECT_EQ(referenced->schema()->definition_id, "https://example.com/item");
  // Country was created without references, so the referenced copy has none either.
  EXPECT_TRUE(referenced->entity_references.empty());
}

// Definitions a and b reference each other. Loading must end, link both to the same objects and
// leave no ownership loop.
TEST_F(ServicesTest, ReferenceCycleEndsAndSharesObjects) {
  const Uuid schema_id = StoredSchema("https://example.com/item");
  const Uuid a = Uuid::NewV7();
  const Uuid b = Uuid::NewV7();
  auto a_request = Request("a", schema_id, {{b, "$.other"}});
  a_request.id = a;
  auto b_request = Request("b", schema_id, {{a, "$.other"}});
  b_request.id = b;
  CreateDefinitions({a_request, b_request});

  std::weak_ptr<const EntityDefinition> watch;
  {
    const auto read = GetAll();
    ASSERT_EQ(read.size(), 2u);
    const EntityDefinition& first = *read[0];
    const EntityDefinition* second =
        first.entity_references.at(0).entity_definition;
    ASSERT_NE(second, nullptr);
    // The reference points at the very object returned as the second result, not at a copy.
    EXPECT_EQ(second, read[1].get());
    EXPECT_EQ(second->entity_references.at(0).entity_definition, &first);
    // Only a weak handle is kept, so it expires once `read` goes out of scope.
    watch = read[0];
  }
  // Nothing owns in a circle: the load is freed with its last result.
  EXPECT_TRUE(watch.expired());

  // Filtering to a alone still loads b through the reference, and b's reference leads back to the
  // returned a.
  std::optional<shared::domains::entities::Get> only_a(std::in_place);
  only_a->query.filter = shared::domains::entities::Filter{
      "id", a.ToString(), shared::domains::entities::ComparationOperator::kEq,
      std::nullopt};
  const auto one = env_.runner.Await(definitions_.GetAsync(only_a));
  ASSERT_EQ(one.size(), 1u);
  const EntityDefinition* via_b =
      one[0]->entity_references.at(0).entity_definition;
  ASSERT_NE(via_b, nullptr);
  EXPECT_EQ(via_b->entity_references.at(0).entity_definition, one[0].get());
}

// Good and bad go in one create, so bad's failure must also undo good's row and tables.
TEST_F(ServicesTest, DefinitionWhoseTablesFailStoresNothing) {
  const Uuid schema_id = StoredSchema("https://example.com/item");
  auto good = Request("good", schema_id);
  auto bad = Request("bad", schema_id);
  // No such property in the schema: its column type cannot be found.
  bad.keys = std::vector<def_models::KeyDto>{{"Code", {"$.nothing"}, true}};
  EXPECT_ANY_THROW(CreateDefinitions({good, bad}));
  EXPECT_EQ(Count("entity_definition"), "0");
  EXPECT_EQ(
      env_.database.Value(
          "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'entity_%' "
          "AND tablename NOT LIKE 'entity_definition%'"),
      "0");
}

// A schema id that is not stored raises std::invalid_argument, not a BusinessException, and no
// definition row is written.
TEST_F(ServicesTest, UnknownSchemaIdIsAGeneralError) {
  try {
    CreateDefinitions({Request("x", Uuid::NewV7())});
    ADD_FAILURE() << "passed";
  } catch (const BusinessException&) {
    ADD_FAILURE() << "an unknown schema is not a business error";
  } catch (const std::invalid_argument&) {
  }
  EXPECT_EQ(Count("entity_definition"), "0");
}

TEST_F(ServicesTest, UpdateSendsNoReferences) {
  const Uuid schema_id = StoredSchema("https://example.com/item");
  const Uuid target = Uuid::NewV7();
  const Uuid source = Uuid::NewV7();
  auto target_request = Request("target", schema_id);
  target_request.id = target;
  auto source_request = Request("source", schema_id, {{target, "$.other"}});
  source_request.id = source;
  CreateDefinitions({target_request, source_request});

  // The changed request names a new self-reference on `$.code`, but the update must leave the
  // stored reference rows as they are.
  auto changed = Request("source2", schema_id, {{source, "$.code"}});
  changed.id = source;
  update_defs::UpdateEntityDefinitionsHandler handler(definitions_,
                                                      logging::Logger());
  const update_defs::UpdateEntityDefinitionsResponse response =
      env_.runner.Await(handler.HandleAsync(
          update_defs::UpdateEntityDefinitionsCommand{{changed}}, {}));
  ASSERT_EQ(response.entity_definitions.size(), 1u);
  EXPECT_EQ(response.entity_definitions[0].name, "source2");
  EXPECT_TRUE(response.entity_definitions[0].updated_at.has_value());
  // The update response carries no references at all, rather than an empty list.
  EXPECT_FALSE(response.entity_definitions[0].entity_references.has_value());
  // Only the reference created at first, to target on `$.other`, remains.
  EXPECT_EQ(env_.database.Rows(
                "SELECT child_entity_definition_id::text || property_path FROM "
                "entity_definition_reference"),
            (std::vector<std::string>{target.ToString() + "$.other"}));
}

// Each uri is stored first, so the update request ids match existing schemas.
TEST_F(ServicesTest, UpdateHandlerLogsEveryUri) {
  std::vector<schema::models::SchemaRequestDto> requests;
  for (const std::string uri :
       {"https://example.com/l1", "https://example.com/l2"}) {
    schema::models::SchemaRequestDto& request = requests.emplace_back();
    request.id = StoredSchema(uri);
    request.definition = json::Parse(ObjectSchema(uri));
  }
  // The memory sink captures the handler's log lines, so the first message can be compared as
  // text.
  auto sink = std::make_shared<logging::MemorySink>();
  logging::LoggerOptions options;
  options.sinks.push_back(sink);
  schema::commands::update_schemas::UpdateSchemasCommandHandler handler(
      schemas_, logging::Logger::Create(options));
  const auto response = env_.runner.Await(handler.HandleAsync(
      schema::commands::update_schemas::UpdateSchemasCommand{requests}, {}));
  EXPECT_EQ(sink->messages().at(0),
            "UpdateSchemas: https://example.com/l1, https://example.com/l2");
  ASSERT_EQ(response.schemas.size(), 2u);
  // The update leaves `created_at` unset on the returned schemas, while `updated_at` is set.
  EXPECT_EQ(response.schemas[0].created_at, shared::models::kUnsetTimestamp);
  EXPECT_TRUE(response.schemas[0].updated_at.has_value());
}

}  // namespace
}  // namespace quorvex::application::services
