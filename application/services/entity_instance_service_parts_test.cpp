/*
 * Tests the helpers beneath the entity-instance service one at a time, each fed schemas and
 * payloads parsed from inline JSON. They pin the exact error texts the schema evaluator's results
 * turn into, the errors and exception types a reference node can raise, and the shape a reference
 * takes once it is expanded. They also check how far an expansion chain may grow, how filter names
 * are bound to columns and property types, and the rule that compiled schemas are looked up by the
 * schema object they came from, not by its content.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/services/compiled_schemas.hpp"
#include "application/services/entity_instance_errors.hpp"
#include "application/services/entity_instance_fields.hpp"
#include "application/services/entity_references.hpp"
#include "platform/json/reader.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::application::services {
namespace {

namespace entities = shared::domains::entities;
using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;
using domains::entities::Schema;

// Compiles the schema, evaluates the payload against it and returns one text per error in the root
// result, in the form "Path: <schema pointer>, Location: <payload pointer> : Key: <keyword>,
// Error: <message>".
std::vector<std::string> Texts(const char* schema, const char* payload) {
  const auto compiled = jsonschema::Schema::Compile(json::Parse(schema));
  return GetErrorsDetail(compiled.Evaluate(json::Parse(payload)).root());
}

// Each wrongly typed property gives its own text, and the texts follow the order of the schema's
// properties: "a" comes before "b".
TEST(GetErrorsDetailTest, TwoWrongTypesGiveTwoTexts) {
  EXPECT_EQ(
      Texts(R"({"properties":{"a":{"type":"string"},"b":{"type":"integer"}}})",
            R"({"a":1,"b":"x"})"),
      (std::vector<std::string>{
          "Path: /properties/a, Location: /a : Key: type, Error: "
          "Expected type \"string\" but found \"integer\".",
          "Path: /properties/b, Location: /b : Key: type, Error: "
          "Expected type \"integer\" but found \"string\"."}));
}

TEST(GetErrorsDetailTest, MissingRequiredBesideWrongTypeGivesBoth) {
  const auto texts =
      Texts(R"({"required":["c"],"properties":{"a":{"type":"string"}}})",
            R"({"a":1})");
  // The missing "c" appears as the first text and the type error as the second; the required
  // text's Path and Location are not pinned, only its keyword.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(" : Key: required, Error: "), std::string::npos);
  EXPECT_NE(texts[1].find("Path: /properties/a, Location: /a : Key: type"),
            std::string::npos);
  // A payload the schema accepts yields no texts at all.
  EXPECT_TRUE(Texts(R"({"type":"object"})", "{}").empty());
}

TEST(AppendInstanceErrorsTest, RefusedInstanceAlwaysShows) {
  const Uuid id =
      Uuid::ParseStrictOrThrow("0190a000-0000-7000-8000-000000000001");
  std::vector<shared::infrastructure::exceptions::ErrorDetail> details;
  // Even with an empty second argument, the refused instance adds two details, both prefixed by
  // its id: first the payload and then the schema, each written as compact JSON.
  AppendInstanceErrors(id, {}, json::Parse(R"({"a":1})"),
                       json::Parse(R"({"type":"string"})"), details);
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].message,
            "EntityId: 0190a000-0000-7000-8000-000000000001, EntityMasterData: "
            "{\"a\":1}");
  EXPECT_EQ(details[1].message,
            "EntityId: 0190a000-0000-7000-8000-000000000001, SchemaDefinition: "
            "{\"type\":\"string\"}");
}

TEST(ReadReferenceTargetTest, ReadsAndRefusesAsDocumented) {
  const std::string id = "0190a000-0000-7000-8000-000000000001";
  // The extra "x" member of the reference node is ignored; only "id" and "version" are read.
  const json::Value good = json::Parse(
      R"({"ref":{"id":")" + id + R"(","version":")" + id + R"(","x":1}})");
  EXPECT_EQ(ReadReferenceTarget(good, "$.ref").id.ToString(), id);

  using shared::infrastructure::exceptions::InvalidOperationError;
  using shared::infrastructure::exceptions::KeyNotFoundError;
  struct Case {
    const char* payload;
    const char* kind;
  };
  // Each case names the exception type it must raise. With "version" present but "id" missing, the
  // error is a missing key, so "id" is read first and the bad version "x" is never parsed. The
  // last id is not in the 36-character dashed form, so it fails parsing rather than the kind
  // check.
  const std::vector<Case> cases = {
      {R"({})", "key"},
      {R"({"ref":{"version":"x"}})", "key"},
      {R"({"ref":[1]})", "operation"},
      {R"({"ref":{"id":1,"version":1}})", "operation"},
      {R"({"ref":{"id":"0190a00000007000800000000000001","version":"x"}})",
       "format"},
  };
  // A payload that parses without throwing is reported by ADD_FAILURE. An exception of an unlisted
  // type escapes the loop and fails the test.
  for (const Case& c : cases) {
    const json::Value payload = json::Parse(c.payload);
    const std::string kind = c.kind;
    try {
      ReadReferenceTarget(payload, "$.ref");
      ADD_FAILURE() << c.payload;
    } catch (const KeyNotFoundError&) {
      EXPECT_EQ(kind, "key") << c.payload;
    } catch (const InvalidOperationError&) {
      EXPECT_EQ(kind, "operation") << c.payload;
    } catch (const UuidFormatError&) {
      EXPECT_EQ(kind, "format") << c.payload;
    }
  }
}

TEST(WrapReferencedInstanceTest, IdVersionPayloadInOrder) {
  EntityInstance referenced;
  // The id is parsed from upper-case text, yet the expected output is lower-case, which pins the
  // form the wrapper writes.
  referenced.id =
      Uuid::ParseStrictOrThrow("0190A000-0000-7000-8000-000000000001");
  referenced.version = referenced.id;
  referenced.payload = json::Parse(R"({"n":1})");
  json::Value tree = json::Parse(R"({"a":{"ref":{"id":"x","extra":2}}})");
  // The whole node is replaced, so its stray "extra" member is gone afterwards.
  ReplaceReference(tree, "$.a.ref", WrapReferencedInstance(referenced));
  EXPECT_EQ(
      tree,
      json::Parse(
          R"({"a":{"ref":{"id":"0190a000-0000-7000-8000-000000000001","version":"0190a000-0000-7000-8000-000000000001","payload":{"n":1}}}})"));
}

// After Push(a) the size is 1 and a is refused as a repeat. The loop pushes 9 fresh targets,
// taking the size to 10, which equals kMaxDepth, so even an unseen target is refused on depth
// alone.
TEST(ExpansionChainTest, RepeatsAndDepthAreRefused) {
  ExpansionChain chain;
  const ReferenceTarget a{Uuid::NewV7(), Uuid::NewV7()};
  chain.Push(a);
  EXPECT_FALSE(chain.Allows(a));
  for (std::size_t i = 1; i < ExpansionChain::kMaxDepth; ++i) {
    ReferenceTarget next{Uuid::NewV7(), Uuid::NewV7()};
    EXPECT_TRUE(chain.Allows(next));
    chain.Push(next);
  }
  EXPECT_FALSE(chain.Allows({Uuid::NewV7(), Uuid::NewV7()}));
}

TEST(SetFiltersTypeTest, FiltersShadowBuiltInsAndUnmatchedPathsHaveNoColumn) {
  EntityDefinition definition;
  // The key "Code" reads "$.code", the filter "ID" names that same path, and "loose" names a path
  // that no key has.
  definition.keys.push_back({"Code", {"$.code"}, true});
  definition.filters.push_back({"ID", "$.code"});
  definition.filters.push_back({"loose", "$.other[*]"});
  auto schema = std::make_shared<Schema>();
  schema->definition =
      json::Parse(R"({"properties":{"code":{"type":"integer"}}})");
  definition.set_schema(schema);

  const auto fields = EntityInstanceAllowedFields(definition);
  // Four fields: the definition's two filters first, then the built-in id and version.
  ASSERT_EQ(fields.size(), 4u);
  // A filter on a key's path takes the key's column and takes the type the schema gives "code".
  EXPECT_EQ(fields[0],
            (entities::FieldType{"ID", "key_code_code",
                                 entities::PropertyType::kInteger, false}));
  // A filter whose path matches no key gets an empty column and kNone.
  EXPECT_EQ(fields[1], (entities::FieldType{
                           "loose", "", entities::PropertyType::kNone, true}));
  EXPECT_EQ(fields[2].column, "e.entity_id");
  EXPECT_EQ(fields[3].column, "e.version");

  // "id" binds to the filter "ID" rather than to "e.entity_id": names match regardless of case,
  // and filters come before the built-ins.
  entities::Get get(entities::Filter{"id", Uuid::NewV7()});
  SetFiltersType(get, definition);
  EXPECT_EQ(get.query.filter->field_type->column, "key_code_code");

  definition.filters.clear();
  // With no filters left, "VERSION" reaches the built-in version column.
  entities::Get plain(entities::Filter{"VERSION", Uuid::NewV7()});
  SetFiltersType(plain, definition);
  EXPECT_EQ(plain.query.filter->field_type->column, "e.version");

  entities::Get unknown(entities::Filter{"nope", Uuid::NewV7()});
  // A name that matches no field is rejected with std::invalid_argument.
  EXPECT_THROW(SetFiltersType(unknown, definition), std::invalid_argument);
}

// A shared definition's fields are kept per thread, but only for the very
// definition and schema they were read from.
TEST(SetFiltersTypeTest, KeptFieldsFollowTheSchemaAndTheDefinitionInHand) {
  // Builds a fresh definition whose key "code" has the given schema type, so each call yields a
  // new object.
  const auto make = [](const char* type) {
    auto definition = std::make_shared<EntityDefinition>();
    definition->keys.push_back({"Code", {"$.code"}, true});
    definition->filters.push_back({"code", "$.code"});
    auto schema = std::make_shared<Schema>();
    schema->definition = json::Parse(
        std::string(R"({"properties":{"code":{"type":")") + type + R"("}}})");
    definition->set_schema(schema);
    return definition;
  };
  // Binds a filter on "code" and returns the property type it was given.
  const auto bound = [](const std::shared_ptr<const EntityDefinition>& d) {
    entities::Get get(entities::Filter{"code", std::string("1")});
    SetFiltersType(get, d);
    return get.query.filter->field_type->property_type;
  };
  std::shared_ptr<EntityDefinition> definition = make("integer");
  EXPECT_EQ(bound(definition), entities::PropertyType::kInteger);
  // The second call must give the same type as the first, whether or not the first result was
  // kept.
  EXPECT_EQ(bound(definition), entities::PropertyType::kInteger);
  // Another schema attached: read again.
  definition->set_schema(make("string")->schema());
  EXPECT_EQ(bound(definition), entities::PropertyType::kString);
  // Another definition, possibly at the same address: read again.
  for (const char* type : {"boolean", "number", "integer"}) {
    // The old definition is released before the new one is made, so the new one may reuse its
    // address; the binding must still follow the new schema type.
    definition.reset();
    definition = make(type);
    const entities::PropertyType expected =
        std::string(type) == "boolean"  ? entities::PropertyType::kBoolean
        : std::string(type) == "number" ? entities::PropertyType::kNumber
                                        : entities::PropertyType::kInteger;
    EXPECT_EQ(bound(definition), expected) << type;
  }
  // A schema that cannot type the key fails every time.
  definition = make("object");
  // The failure is thrown on both calls, so a definition that could not be typed is never treated
  // as already read.
  for (int i = 0; i < 2; ++i) {
    entities::Get get(entities::Filter{"code", std::string("1")});
    EXPECT_ANY_THROW(SetFiltersType(get, definition));
  }
}

TEST(CompiledSchemasTest, EntryBelongsToTheObjectItWasCompiledFrom) {
  CompiledSchemas store;
  auto schema = std::make_shared<const Schema>();
  EXPECT_EQ(store.Find(schema), nullptr);
  // Add returns the compiled schema it keeps, and Find of the same object returns that very
  // pointer.
  const auto kept =
      store.Add(schema, jsonschema::Schema::Compile(json::Parse("true")));
  EXPECT_EQ(store.Find(schema), kept);
  // A copy with identical content is a different object, so it has no entry.
  auto other = std::make_shared<const Schema>(*schema);
  EXPECT_EQ(store.Find(other), nullptr);
}

}  // namespace
}  // namespace quorvex::application::services
