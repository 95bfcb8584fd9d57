/*
 * Checks the built API document in several ways. It compares against stored expected JSON for no
 * definitions and for two definitions. It checks path order and that a slug equal to a fixed
 * route, in any case, adds no paths. It also checks that a reference cycle between definitions
 * still gives a full document.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "api/doc/doc_api.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace quorvex::api::doc {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityFilter;
using Definitions = std::vector<std::shared_ptr<const EntityDefinition>>;

// Each filter name f becomes a filter with the property path "$.f".
std::shared_ptr<EntityDefinition> Definition(std::string name, std::string slug,
                                             std::vector<std::string> filters) {
  auto definition = std::make_shared<EntityDefinition>();
  definition->name = std::move(name);
  definition->slug = std::move(slug);
  for (auto& filter : filters) {
    definition->filters.push_back(EntityFilter{filter, "$." + filter});
  }
  return definition;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built document must equal the golden file member by member, in order.
// VELMORA_WRITE_GOLDEN=1 rewrites the file from the builder instead.
void ExpectGolden(const Definitions& definitions, const std::string& file) {
  const std::string path = std::string(VELMORA_DOC_TESTDATA) + "/" + file;
  const std::string text = WriteOpenApiDocument(definitions);
  if (const char* write = std::getenv("VELMORA_WRITE_GOLDEN");
      write != nullptr && std::string(write) == "1") {
    std::ofstream(path, std::ios::binary) << text;
  }
  // The stored file is parsed and written again, so its whitespace and layout don't matter. Member
  // order and values do, because the compact texts are compared.
  const json::Value golden = json::Parse(ReadFile(path));
  EXPECT_EQ(text, json::Write(golden)) << file;
}

TEST(DocApiTest, DocumentWithoutDefinitions) {
  ExpectGolden({}, "openapi_no_definitions.json");
}

TEST(DocApiTest, DocumentWithTwoDefinitions) {
  ExpectGolden({Definition("Customer", "customers", {"customerId", "city"}),
                Definition("Tag", "tags", {})},
               "openapi_two_definitions.json");
}

// Path keys in document order.
std::vector<std::string> PathKeys(const json::Value& document) {
  std::vector<std::string> keys;
  for (const auto& member : document.Find("paths")->as_object()) {
    keys.push_back(member.name);
  }
  return keys;
}

// Reads the third tag group, which ToJson fills from the definitions' names.
std::vector<std::string> EntityTags(const json::Value& document) {
  std::vector<std::string> tags;
  const json::Value& groups = *document.Find("x-tagGroups");
  for (const auto& tag : groups.as_array()[2].Find("tags")->as_array()) {
    tags.push_back(tag.as_string());
  }
  return tags;
}

// "Entity-Definition" differs from the fixed route only in case and is still treated as shadowing.
// The fixed operations must equal those of a document with no definitions, and all three names
// stay in the tag group.
TEST(DocApiTest, FixedPathsWinOverDefinitionsThatWouldShadowThem) {
  const json::Value plain = BuildOpenApiDocument(Definitions{});
  const json::Value document = BuildOpenApiDocument(
      Definitions{Definition("Shadow", "schema", {"a"}),
                  Definition("Other", "Entity-Definition", {}),
                  Definition("Kept", "kept", {})});
  EXPECT_EQ(PathKeys(document),
            (std::vector<std::string>{
                "/api/v1/schema/get", "/api/v1/schema/create",
                "/api/v1/schema/update", "/api/v1/entity-definition/get",
                "/api/v1/entity-definition/create",
                "/api/v1/entity-definition/update", "/api/v1/kept/get",
                "/api/v1/kept/create", "/api/v1/kept/update"}));
  for (const auto& member : plain.Find("paths")->as_object()) {
    EXPECT_EQ(*document.Find("paths")->Find(member.name), member.value)
        << member.name;
  }
  EXPECT_EQ(EntityTags(document),
            (std::vector<std::string>{"Shadow", "Other", "Kept"}));
}

// Points a reference at `to`, whether it owns its target or only points at
// it.
template <class Target>
void PointAt(Target& target, const std::shared_ptr<EntityDefinition>& to) {
  // With a raw pointer, only the address is stored and `to` keeps ownership.
  if constexpr (std::is_pointer_v<Target>) {
    target = to.get();
  } else {
    target = to;
  }
}

void Refer(EntityDefinition& from,
           const std::shared_ptr<EntityDefinition>& to) {
  from.entity_references.emplace_back();
  PointAt(from.entity_references.back().entity_definition, to);
}

// Two definitions that refer to each other still give 12 paths: six fixed and three for each.
TEST(DocApiTest, ReferenceCycleStillAnswers) {
  auto a = Definition("A", "a", {});
  auto b = Definition("B", "b", {});
  Refer(*a, b);
  Refer(*b, a);
  const json::Value document = BuildOpenApiDocument(Definitions{a, b});
  EXPECT_EQ(PathKeys(document).size(), 12u);
  EXPECT_EQ(EntityTags(document), (std::vector<std::string>{"A", "B"}));
  // Break the cycle so that owning references leak nothing.
  a->entity_references.clear();
}

}  // namespace
}  // namespace quorvex::api::doc
