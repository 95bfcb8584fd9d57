/*
 * Tests the entity domain: key column names, mapping schema paths to property types and their
 * failures, schema lookup through array items, extracting values from instance payloads and their
 * failures, and how a definition shares its schema across threads and copies. Schema tests all
 * read the single JSON definition kDefinition. The failure tests turn each exception type into a
 * string, so each table case compares one value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "domain/entity_definition.hpp"
#include "domain/entity_instance.hpp"
#include "domain/entity_key.hpp"
#include "domain/schema.hpp"
#include "platform/json/reader.hpp"
#include "shared/infrastructure/errors/failures.hpp"

namespace quorvex::domains::entities {
namespace {

using shared::domains::entities::PropertyType;
using shared::infrastructure::exceptions::InvalidOperationError;
using shared::infrastructure::exceptions::KeyNotFoundError;
using shared::infrastructure::exceptions::NotSupportedError;

// A column name is "key_", then the key name in lower case, "_", and the last path segment with
// its array marks removed and its case kept. For example "Region" with "$.address.Country" gives
// "key_region_Country".
TEST(EntityKeyTest, ColumnNames) {
  struct Case {
    std::string name;
    std::string path;
    std::string column;
  };
  const Case cases[] = {
      {"Code", "$.code", "key_code_code"},
      {"Tags", "$.meta.tags[*]", "key_tags_tags"},
      {"Region", "$.address.Country", "key_region_Country"},
      {"ID", "lines[*].SkuCode", "key_id_SkuCode"},
      {"k", "plain", "key_k_plain"},
  };
  for (const Case& c : cases) {
    // "$.other" sits at index 0 so that GetColumnName(1) is shown to use the second path and not
    // the first.
    const EntityKey key{c.name, {"$.other", c.path}, true};
    EXPECT_EQ(key.GetColumnName(1), c.column) << c.path;
  }
  const EntityKey one_path{"k", {"$.a"}};
  // Asking for path index 1 of a key with a single path throws out_of_range.
  EXPECT_THROW(one_path.GetColumnName(1), std::out_of_range);
}

Schema MakeSchema(const char* definition) {
  Schema schema;
  schema.definition = json::Parse(definition);
  return schema;
}

// Covers every scalar type and format, arrays of scalars, objects and arrays, and malformed
// entries: a null type, no type, a numeric type and an array with no items.
constexpr char kDefinition[] = R"({
  "type": "object",
  "properties": {
    "code": {"type": "string"},
    "email": {"type": "string", "format": "email"},
    "born": {"type": "string", "format": "date"},
    "at": {"type": "string", "format": "date-time"},
    "ref": {"type": "string", "format": "uuid"},
    "ulid": {"type": "string", "format": "ulid"},
    "qty": {"type": "integer"},
    "price": {"type": "number"},
    "active": {"type": "boolean"},
    "scores": {"type": "array", "items": {"type": "number"}},
    "counts": {"type": "array", "items": {"type": "integer"}},
    "days": {"type": "array", "items": {"type": "string", "format": "date"}},
    "lines": {"type": "array", "items": {"type": "object", "properties": {
      "sku": {"type": "string"},
      "n": {"type": "integer"}}}},
    "address": {"type": "object", "properties": {
      "Country": {"type": "string", "format": "iso"}}},
    "blob": {"type": "object", "properties": {}},
    "nulltype": {"type": null},
    "untyped": {},
    "numtype": {"type": 5},
    "bad_items": {"type": "array"},
    "matrix": {"type": "array",
               "items": {"type": "array", "items": {"type": "integer"}}}
  }
})";

// The cases pin these rules. The format decides date, date-time, uuid and ulid, while email and
// iso stay kString. The "$." prefix is optional, as "at" shows. An array of numbers gives kNumber
// with or without [*], but an array of integers with [*] gives kIntegerArray. An array of date
// strings gives kString. A path through an array of objects works with or without [*].
TEST(SchemaTest, PropertyTypes) {
  const Schema schema = MakeSchema(kDefinition);
  struct Case {
    std::string path;
    PropertyType type;
  };
  const Case cases[] = {
      {"$.code", PropertyType::kString},
      {"$.email", PropertyType::kString},
      {"$.born", PropertyType::kDate},
      {"at", PropertyType::kDateTime},
      {"$.ref", PropertyType::kGuid},
      {"$.ulid", PropertyType::kUlid},
      {"$.qty", PropertyType::kInteger},
      {"$.price", PropertyType::kNumber},
      {"$.active", PropertyType::kBoolean},
      {"$.scores[*]", PropertyType::kNumber},
      {"$.scores", PropertyType::kNumber},
      {"$.counts[*]", PropertyType::kIntegerArray},
      {"$.days[*]", PropertyType::kString},
      {"$.lines[*].sku", PropertyType::kString},
      {"$.lines.n", PropertyType::kInteger},
      {"$.address.Country", PropertyType::kString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const EntityKey key{"k", {c.path}};
    EXPECT_EQ(schema.GetPropertyType(key, 0), c.type);
  }
}

TEST(SchemaTest, PropertyTypeFailures) {
  const Schema schema = MakeSchema(kDefinition);
  // NotSupportedError keeps its message. The other two failures become fixed words, so a case
  // tests only the exception type.
  auto message = [&](const std::string& path) -> std::string {
    try {
      schema.GetPropertyType(EntityKey{"k", {path}}, 0);
    } catch (const NotSupportedError& e) {
      return e.what();
    } catch (const KeyNotFoundError& e) {
      return "not found";
    } catch (const InvalidOperationError& e) {
      return "wrong kind";
    }
    return "no failure";
  };
  // Neither an object property nor an array of objects reached without an item path maps to a
  // type.
  EXPECT_EQ(message("$.blob"),
            "Unsupported property type 'object' with format '' in the JSON "
            "structure.");
  EXPECT_EQ(message("$.lines"),
            "Unsupported property type 'object' with format '' in the JSON "
            "structure.");
  // Only the outer items are looked at: an array of arrays is not supported.
  EXPECT_EQ(message("$.matrix[*]"),
            "Unsupported property type 'array' with format '' in the JSON "
            "structure.");
  // A null type is named as an empty string in the message.
  EXPECT_EQ(
      message("$.nulltype"),
      "Unsupported property type '' with format '' in the JSON structure.");
  // A missing property, a property with no type, an array without items and a path going below a
  // string all count as key not found. A non-string type is the wrong kind.
  EXPECT_EQ(message("$.missing"), "not found");
  EXPECT_EQ(message("$.untyped"), "not found");
  EXPECT_EQ(message("$.bad_items"), "not found");
  EXPECT_EQ(message("$.code.deeper"), "not found");
  EXPECT_EQ(message("$.numtype"), "wrong kind");
  EXPECT_THROW(schema.GetPropertyType(EntityKey{"k", {"$.code"}}, 1),
               std::out_of_range);
}

// The lookup steps into an array's "items" schema whether or not the segment has [*], and the "$."
// prefix is optional. Both spellings return a reference to the same node inside `definition`, so
// the result is valid only while `definition` lives.
TEST(SchemaTest, PropertyByPathEntersArraysThroughItems) {
  const json::Value definition = json::Parse(kDefinition);
  const json::Value& sku = Schema::GetPropertyByPath(definition, "$.lines.sku");
  EXPECT_EQ(sku, json::Parse(R"({"type": "string"})"));
  EXPECT_EQ(&Schema::GetPropertyByPath(definition, "lines[*].sku"), &sku);
  try {
    Schema::GetPropertyByPath(definition, "$.nothing");
    ADD_FAILURE() << "no failure";
  } catch (const KeyNotFoundError& e) {
    EXPECT_STREQ(e.what(), "The given key was not present in the dictionary.");
  }
}

std::vector<ElementValue> Values(const char* payload, const char* path) {
  return EntityInstance::GetEntityValues(json::Parse(payload), path);
}

// Numbers come back as doubles. An array at the last segment is flattened with or without [*], and
// an empty array yields no values. Arrays under a [*] segment are flattened once, so l[*].t gives
// 1, 2, 3. 1e400 overflows to monostate, 1e-400 underflows to 0.0 and a 23-digit integer rounds to
// the nearest double. With a duplicate key the last value wins.
TEST(EntityInstanceTest, EntityValues) {
  using V = std::vector<ElementValue>;
  struct Case {
    const char* payload;
    const char* path;
    V values;
  };
  const Case cases[] = {
      {R"({"code":"A1"})", "$.code", V{std::string("A1")}},
      {R"({"code":"A1"})", "code", V{std::string("A1")}},
      {R"({"items":[]})", "$.items[*].qty", V{}},
      {R"({"items":[{"qty":1},{"qty":2}]})", "$.items[*].qty", V{1.0, 2.0}},
      {R"({"tags":["a","b"]})", "$.tags",
       V{std::string("a"), std::string("b")}},
      {R"({"tags":["a","b"]})", "$.tags[*]",
       V{std::string("a"), std::string("b")}},
      {R"({"a":{"b":{"on":true}}})", "$.a.b.on", V{true}},
      {R"({"l":[{"t":[1,2]},{"t":[3]}]})", "$.l[*].t", V{1.0, 2.0, 3.0}},
      {R"({"big":1e400,"small":1e-400})", "$.big", V{std::monostate{}}},
      {R"({"big":1e400,"small":1e-400})", "$.small", V{0.0}},
      {R"({"n":12345678901234567890123})", "$.n", V{1.2345678901234568e22}},
      {R"({"x":1,"x":2})", "$.x", V{2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + " " + c.path);
    EXPECT_EQ(Values(c.payload, c.path), c.values);
  }
}

// A null, object or nested-array value throws NotSupportedError naming its kind. A missing
// property is not found, even inside an array item. [*] applied to an object, or a step into a
// string, throws InvalidOperationError naming the expected and actual kinds.
TEST(EntityInstanceTest, EntityValueFailures) {
  auto failure = [](const char* payload, const char* path) -> std::string {
    try {
      Values(payload, path);
    } catch (const NotSupportedError& e) {
      return e.what();
    } catch (const KeyNotFoundError&) {
      return "not found";
    } catch (const InvalidOperationError& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure(R"({"code":null})", "$.code"),
            "Unsupported JsonElement ValueKind 'Null' in the JSON structure.");
  EXPECT_EQ(
      failure(R"({"code":{}})", "$.code"),
      "Unsupported JsonElement ValueKind 'Object' in the JSON structure.");
  EXPECT_EQ(failure(R"({"m":[[1]]})", "$.m"),
            "Unsupported JsonElement ValueKind 'Array' in the JSON structure.");
  EXPECT_EQ(failure(R"({"a":1})", "$.b"), "not found");
  EXPECT_EQ(failure(R"({"items":[{"x":1}]})", "$.items[*].qty"), "not found");
  EXPECT_EQ(failure(R"({"items":{"qty":1}})", "$.items[*].qty"),
            "The operation needs a JSON value of kind 'Array', but the value "
            "is of kind 'Object'.");
  EXPECT_EQ(failure(R"({"a":"text"})", "$.a.b"),
            "The operation needs a JSON value of kind 'Object', but the value "
            "is of kind 'String'.");
}

// A fresh definition has empty lists and a null schema.
TEST(EntityDefinitionTest, StartsEmptyAndSharesItsSchemaSafely) {
  const EntityDefinition fresh;
  EXPECT_TRUE(fresh.keys.empty());
  EXPECT_TRUE(fresh.filters.empty());
  EXPECT_TRUE(fresh.entity_references.empty());
  EXPECT_EQ(fresh.schema(), nullptr);

  auto definition = std::make_shared<EntityDefinition>();
  definition->name = "Person";
  definition->keys.push_back({"Code", {"$.code"}, true});
  auto schema = std::make_shared<Schema>(MakeSchema(kDefinition));
  schema->id = Uuid::NewV7();
  const std::shared_ptr<const EntityDefinition> shared = definition;

  // Concurrent requests attach the same cached schema to a shared definition.
  std::vector<std::thread> requests;
  // Four threads each call set_schema 1000 times through a const pointer. Every read right after a
  // store must see the id of the one schema ever stored.
  for (int i = 0; i < 4; ++i) {
    requests.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        shared->set_schema(schema);
        EXPECT_EQ(shared->schema()->id, schema->id);
      }
    });
  }
  for (std::thread& t : requests) t.join();

  // The copy holds the same Schema object, compared by pointer, so copies share the schema and do
  // not clone it.
  const EntityDefinition copy = *shared;
  EXPECT_EQ(copy.schema(), schema);
  EXPECT_EQ(copy.name, "Person");
  EXPECT_EQ(copy.keys, shared->keys);
  EXPECT_EQ(shared->schema()->GetPropertyType(copy.keys[0], 0),
            PropertyType::kString);
}

}  // namespace
}  // namespace quorvex::domains::entities
