/*
 * Pins the JSON contracts of the schema, entity-definition and entity-instance bodies with golden
 * bytes and read cases. Writes are compared byte for byte, member order included. Reads check how
 * absent, null, differently cased and malformed members come out and which ones raise ReadError.
 * Responses must also read back equal to what was written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/contracts/entity_definition_contracts.hpp"
#include "api/contracts/entity_instance_contracts.hpp"
#include "api/contracts/schema_contracts.hpp"
#include "platform/json/reader.hpp"

namespace quorvex::api::contracts {
namespace {

namespace schema = application::schema;
namespace definition = application::entity_definition;
namespace instance = application::entity_instance;
using shared::models::Timestamp;

// Two fixed UUID texts in the hyphenated form that Id parses; the golden strings splice them in
// through Quoted.
constexpr char kId[] = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";
constexpr char kOther[] = "0190a1b2-c3d4-7e5f-8a6b-000000000001";

// Dereferences the parse result at once, so only well-formed texts such as kId and kOther are
// passed.
Uuid Id(const char* text) { return *Uuid::ParseStrict(text); }

// Gives a fixed instant at 08:05 plus the given seconds and microseconds. At(9, 123400) is written
// with seconds 09.1234, so trailing zeros of the fraction are dropped, and At(0) is written with
// no fraction at all.
Timestamp At(int seconds, int micros = 0) {
  using namespace std::chrono;
  return Timestamp(sys_days(2026y / 1 / 31)) + hours(8) + minutes(5) +
         std::chrono::seconds(seconds) + microseconds(micros);
}

// Wraps a text in double quotes, the way a JSON string member appears in the golden bytes.
std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// The schemas list comes first, then the shared rows success, query and meta; unset parts of the
// query (and, or) and of meta are written as null, not left out.
TEST(SchemaContractTest, GetResponseGoldenBytes) {
  schema::queries::get_schemas::GetSchemasResponse response;
  response.success = true;
  schema::queries::get_schemas::GetResponse item;
  item.id = Id(kId);
  item.definition = json::Parse(R"({"$id":"urn:a","type":"object"})");
  item.is_active = true;
  item.created_at = At(9, 123400);
  response.schemas.push_back(item);
  response.query = Read<shared::models::Query>(
      R"({"filter":{"field":"id","operator":"eq","value":"x"}})");
  response.meta = shared::models::MetaResponse{};
  EXPECT_EQ(
      Write(response),
      std::string(R"({"schemas":[{"createdAt":"2026-01-31T08:05:09.1234Z",)"
                  R"("updatedAt":null,"id":)") +
          Quoted(kId) +
          R"(,"definition":{"$id":"urn:a","type":"object"},)"
          R"("isActive":true}],"success":true,"query":{"and":null,)"
          R"("or":null,"filter":{"field":"id","operator":"eq",)"
          R"("value":"x"}},"meta":{"pagination":null,"orderBy":null}})");
}

TEST(SchemaContractTest, RequestBodies) {
  using schema::commands::create_schemas::CreateSchemasCommand;
  using schema::commands::update_schemas::UpdateSchemasCommand;
  // An absent list and a null list both read as an empty vector.
  EXPECT_TRUE(Read<CreateSchemasCommand>("{}").schemas.empty());
  EXPECT_TRUE(
      Read<CreateSchemasCommand>(R"({"schemas":null})").schemas.empty());
  // Member names are matched regardless of case on read.
  EXPECT_EQ(Read<UpdateSchemasCommand>(R"({"Schemas":[{"isActive":true}]})"),
            Read<UpdateSchemasCommand>(R"({"schemas":[{"isActive":true}]})"));

  // The first item checks the defaults of members left out. The second shows that a null
  // definition reads as an undefined document, not as JSON null.
  const auto command = Read<CreateSchemasCommand>(
      R"({"schemas":[{"definition":{"type":"string"}},{"definition":null}]})");
  ASSERT_EQ(command.schemas.size(), 2u);
  EXPECT_TRUE(command.schemas[0].id.is_nil());
  EXPECT_FALSE(command.schemas[0].is_active);
  EXPECT_EQ(json::Write(command.schemas[0].definition), R"({"type":"string"})");
  EXPECT_TRUE(command.schemas[1].definition.is_undefined());

  // Each body must fail: id may be neither null, empty nor unhyphenated, isActive may not be null,
  // and the list may neither hold null nor be an object.
  for (const char* body :
       {R"({"schemas":[{"id":null}]})", R"({"schemas":[{"id":""}]})",
        R"({"schemas":[{"id":"0190a1b2c3d47e5f8a6b7c8d9e0f1a2b"}]})",
        R"({"schemas":[{"isActive":null}]})", R"({"schemas":[null]})",
        R"({"schemas":{}})"}) {
    EXPECT_THROW(Read<CreateSchemasCommand>(body), ReadError) << body;
  }
}

TEST(SchemaContractTest, ResponsesWriteEveryMember) {
  schema::commands::create_schemas::CreateSchemasResponse response;
  // A default item still writes every member: a nil UUID, an empty object for the definition,
  // false for isActive and a null updatedAt.
  response.schemas.emplace_back();
  response.schemas[0].created_at = At(0);
  EXPECT_EQ(
      Write(response),
      R"({"schemas":[{"createdAt":"2026-01-31T08:05:00Z","updatedAt":null,)"
      R"("id":"00000000-0000-0000-0000-000000000000","definition":{},)"
      R"("isActive":false}]})");
  // Responses read back, timestamps included; a document never set is
  // written as {} and so reads back as an empty object.
  response.schemas[0].updated_at = At(1, 5);
  response.schemas[0].definition = json::Value::MakeObject();
  EXPECT_EQ(Read<schema::commands::create_schemas::CreateSchemasResponse>(
                Write(response)),
            response);
}

TEST(EntityDefinitionContractTest, ResponseGoldenBytes) {
  definition::commands::create_entity_definitions::
      CreateEntityDefinitionsResponse response;
  definition::models::EntityDefinitionResponse item;
  item.created_at = At(9);
  item.id = Id(kId);
  item.name = "Customer";
  item.slug = "customer";
  item.schema_id = Id(kOther);
  item.is_active = true;
  // keys gets one entry, filters an empty list and entityReferences stays unset, so the bytes show
  // [] for the empty list and null for the unset one.
  item.keys = std::vector<definition::models::KeyDto>{
      {"Code", {"$.code", "$.region"}, true}};
  item.filters = std::vector<definition::models::FilterDto>{};
  response.entity_definitions.push_back(item);
  // The two timestamp rows are written before the definition's own rows.
  EXPECT_EQ(Write(response),
            std::string(
                R"({"entityDefinitions":[{"createdAt":"2026-01-31T08:05:09Z",)"
                R"("updatedAt":null,"id":)") +
                Quoted(kId) +
                R"(,"name":"Customer","slug":"customer","schemaId":)" +
                Quoted(kOther) +
                R"(,"isActive":true,"keys":[{"name":"Code","propertyPaths":)"
                R"(["$.code","$.region"],"unique":true}],"filters":[],)"
                R"("entityReferences":null}]})");
}

TEST(EntityDefinitionContractTest, RequestBodies) {
  using definition::commands::create_entity_definitions::
      CreateEntityDefinitionsCommand;
  // An absent entityDefinitions list reads as an empty vector.
  EXPECT_TRUE(
      Read<CreateEntityDefinitionsCommand>("{}").entity_definitions.empty());

  // A null inside propertyPaths reads as the empty text. The second definition is an empty object,
  // so each of its members falls back to its default.
  const auto command = Read<CreateEntityDefinitionsCommand>(
      std::string(R"({"entityDefinitions":[{"schemaId":)") + Quoted(kOther) +
      R"(,"keys":[{"name":"k","propertyPaths":["$.a",null]}],)"
      R"("entityReferences":[{"entityDefinitionId":)" +
      Quoted(kId) + R"(,"propertyPath":"$.ref"}]},{}]})");
  ASSERT_EQ(command.entity_definitions.size(), 2u);
  const auto& first = command.entity_definitions[0];
  EXPECT_EQ(first.schema_id, Id(kOther));
  ASSERT_TRUE(first.keys);
  EXPECT_EQ(first.keys->at(0).property_paths,
            (std::vector<std::string>{"$.a", ""}));
  EXPECT_FALSE(first.filters);
  ASSERT_TRUE(first.entity_references);
  EXPECT_EQ(first.entity_references->at(0).entity_definition_id, Id(kId));
  const auto& second = command.entity_definitions[1];
  EXPECT_TRUE(second.id.is_nil());
  EXPECT_FALSE(second.is_active);
  EXPECT_FALSE(second.keys || second.filters || second.entity_references);
  // Texts left out or sent as null are nothing, never the empty text.
  EXPECT_FALSE(second.name || second.slug);
  EXPECT_EQ(first.entity_references->at(0).property_path, "$.ref");
  // Null texts inside filters and references read as nothing as well, not as the empty text.
  const auto nulls = Read<CreateEntityDefinitionsCommand>(
      R"({"entityDefinitions":[{"name":null,"slug":null,"filters":[)"
      R"({"name":null,"propertyPath":null}],"entityReferences":[)"
      R"({"propertyPath":null}]}]})");
  const auto& nothing = nulls.entity_definitions.at(0);
  EXPECT_FALSE(nothing.name || nothing.slug);
  EXPECT_FALSE(nothing.filters->at(0).name ||
               nothing.filters->at(0).property_path);
  EXPECT_FALSE(nothing.entity_references->at(0).property_path);
  // Writing is the reverse: an unset text goes out as null, both in the definition and in its
  // nested filters.
  definition::models::EntityDefinitionResponse answer;
  answer.filters = std::vector<definition::models::FilterDto>{{}};
  const std::string written = Write(answer);
  EXPECT_NE(written.find(R"("name":null,"slug":null,)"), std::string::npos)
      << written;
  EXPECT_NE(written.find(R"("filters":[{"name":null,"propertyPath":null}])"),
            std::string::npos)
      << written;

  // Each body must fail: a null schemaId, an empty id, a single text where a list is needed, and a
  // quoted boolean.
  for (const char* body :
       {R"({"entityDefinitions":[{"schemaId":null}]})",
        R"({"entityDefinitions":[{"id":""}]})",
        R"({"entityDefinitions":[{"keys":[{"propertyPaths":"$.a"}]}]})",
        R"({"entityDefinitions":[{"keys":[{"unique":"true"}]}]})"}) {
    EXPECT_THROW(Read<CreateEntityDefinitionsCommand>(body), ReadError) << body;
  }
}

TEST(EntityDefinitionContractTest, StoredRecords) {
  // The domain records are written with the same member names as the DTO contracts.
  EXPECT_EQ(Write(domains::entities::EntityKey{"k", {"$.a"}, false}),
            R"({"name":"k","propertyPaths":["$.a"],"unique":false})");
  EXPECT_EQ(Write(domains::entities::EntityFilter{"f", "$.b"}),
            R"({"name":"f","propertyPath":"$.b"})");
  // An empty object leaves SchemaReference at its defaults: a nil id and an empty path.
  const auto reference = Read<domains::entities::SchemaReference>("{}");
  EXPECT_TRUE(reference.id.is_nil());
  EXPECT_EQ(reference.property_path, "");
  // Names are matched regardless of case here too.
  EXPECT_EQ(Read<domains::entities::SchemaKey>(
                R"({"NAME":"k","propertypaths":[],"Unique":true})"),
            (domains::entities::SchemaKey{"k", {}, true}));
}

TEST(EntityInstanceContractTest, GetResponseGoldenBytes) {
  instance::queries::get_entity_instances::GetEntityInstancesResponse response;
  response.success = true;
  instance::models::ResponseEntityDto item;
  item.id = Id(kId);
  // The payload holds a BMP escape, a surrogate pair and a number with a trailing zero. The golden
  // bytes expect the first as raw UTF-8 bytes, the pair as uppercase escapes and 1.50 kept as
  // written.
  item.payload = json::Parse(R"({"name":"\u00e9\ud83d\ude00","n":1.50})");
  item.version = Id(kOther);
  item.created_at = At(9, 100000);
  item.updated_at = At(10);
  response.entities.push_back(item);
  // A default item shows what defaults look like when written: nil UUIDs, an empty payload object,
  // the default timestamp and a null updatedAt.
  response.entities.push_back(instance::models::ResponseEntityDto{});
  // The shared response rows follow the items, and the unset query and meta are written as null.
  EXPECT_EQ(Write(response),
            std::string(R"({"entities":[{"id":)") + Quoted(kId) +
                R"(,"payload":{"name":")"
                "\xc3\xa9"
                R"(\uD83D\uDE00","n":1.50},)"
                R"("version":)" +
                Quoted(kOther) +
                R"(,"CreatedAt":"2026-01-31T08:05:09.1Z",)"
                R"("updatedAt":"2026-01-31T08:05:10Z"},)"
                R"({"id":"00000000-0000-0000-0000-000000000000","payload":{},)"
                R"("version":"00000000-0000-0000-0000-000000000000",)"
                R"("CreatedAt":"0001-01-01T00:00:00Z","updatedAt":null}],)"
                R"("success":true,"query":null,"meta":null})");
}

TEST(EntityInstanceContractTest, RequestBodies) {
  using instance::commands::create_entity_instances::
      CreateEntityInstancesCommand;
  // An absent entities list reads as present and empty, while a null one reads as nothing.
  const auto empty = Read<CreateEntityInstancesCommand>("{}");
  ASSERT_TRUE(empty.entities);
  EXPECT_TRUE(empty.entities->empty());
  EXPECT_FALSE(
      Read<CreateEntityInstancesCommand>(R"({"entities":null})").entities);

  // The body names a slug, sends null and empty optional UUIDs, includes a null element, and uses
  // an upper-case ID member. slug is not a JSON member, so it stays empty.
  const auto command = Read<CreateEntityInstancesCommand>(
      std::string(R"({"slug":"other","entities":[{"payload":{"a":1}},)") +
      R"({"id":null,"version":"","payload":null},null,)"
      R"({"ID":")" +
      kId + R"("}]})");
  EXPECT_EQ(command.slug, "");
  ASSERT_EQ(command.entities->size(), 4u);
  const auto& items = *command.entities;
  EXPECT_FALSE(items[0]->id || items[0]->version);
  EXPECT_EQ(json::Write(items[0]->payload), R"({"a":1})");
  // Both null and the empty text read as no UUID for these optional members.
  EXPECT_FALSE(items[1]->id || items[1]->version);
  EXPECT_TRUE(items[1]->payload.is_undefined());
  // A null list element reads as an empty item.
  EXPECT_FALSE(items[2]);
  EXPECT_EQ(items[3]->id, Id(kId));
  EXPECT_TRUE(items[3]->payload.is_undefined());

  // A malformed optional UUID is a read failure like any other.
  for (const char* body : {R"({"entities":[{"id":"x"}]})",
                           R"({"entities":[{"version":"{not-a-uuid}"}]})",
                           R"({"entities":[{"id":7}]})"}) {
    EXPECT_THROW(Read<CreateEntityInstancesCommand>(body), ReadError) << body;
  }

  using instance::queries::get_entity_instances::GetEntityInstancesQuery;
  // The shared query rows reject a pagination object given only a cursor.
  EXPECT_THROW(Read<GetEntityInstancesQuery>(
                   R"({"meta":{"pagination":{"cursor":"x"}}})"),
               ReadError);
  // An empty query object still counts as present, an absent meta reads as nothing, and slug is
  // again ignored.
  const auto query =
      Read<GetEntityInstancesQuery>(R"({"slug":"s","query":{}})");
  EXPECT_EQ(query.slug, "");
  EXPECT_TRUE(query.query);
  EXPECT_FALSE(query.meta);
}

TEST(EntityInstanceContractTest, GetResponseIsCreatedSuccessful) {
  using instance::queries::get_entity_instances::GetEntityInstancesResponse;
  // An empty body keeps the creation default of success true, with no entities, query or meta.
  const auto created = Read<GetEntityInstancesResponse>("{}");
  EXPECT_TRUE(created.success);
  EXPECT_TRUE(created.entities.empty());
  EXPECT_FALSE(created.query || created.meta);
  // A success member in the body, matched regardless of case, overrides that default.
  EXPECT_FALSE(
      Read<GetEntityInstancesResponse>(R"({"Success":false})").success);
}

TEST(EntityInstanceContractTest, ExportBodies) {
  using instance::queries::export_master_datas::ExportMasterDatasResponse;
  // The export text is written as one JSON string with its newline escaped.
  EXPECT_EQ(Write(ExportMasterDatasResponse{"a\nb"}), R"({"data":"a\nb"})");
  // The export query needs no member, so an empty body reads.
  EXPECT_NO_THROW(
      Read<instance::queries::export_master_datas::ExportMasterDatasQuery>(
          "{}"));
}

}  // namespace
}  // namespace quorvex::api::contracts
