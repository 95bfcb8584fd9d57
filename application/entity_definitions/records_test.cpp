/*
 * Tests the mapping between request records and domain objects for entity definitions and schemas,
 * and the schema query validator. Commands map requests to domain definitions and response mappers
 * map them back. The tests check which fields each direction keeps: references only on create, and
 * the update time only in update responses. Each test builds its own input, so no state is shared
 * between them.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "application/entity_definitions/create_entity_definitions.hpp"
#include "application/entity_definitions/update_entity_definitions.hpp"
#include "application/schemas/create_schemas.hpp"
#include "application/schemas/schema_validators.hpp"
#include "application/schemas/update_schemas.hpp"

namespace quorvex::application {
namespace {

using domains::entities::EntityDefinition;
using domains::entities::Schema;
namespace create_defs = entity_definition::commands::create_entity_definitions;
namespace update_defs = entity_definition::commands::update_entity_definitions;
namespace def_models = entity_definition::models;

// Builds a request with every optional list present: one key with one path, one filter, and one
// reference to a fresh id. Tests then reset or clear parts of it.
def_models::EntityDefinitionRequest Request() {
  def_models::EntityDefinitionRequest request;
  request.id = Uuid::NewV7();
  request.name = "person";
  request.slug = "people";
  request.schema_id = Uuid::NewV7();
  // The key's single property path "$.code" is what the create test later finds at
  // keys[0].property_paths[0].
  request.keys = std::vector<def_models::KeyDto>{{"Code", {"$.code"}, true}};
  request.filters = std::vector<def_models::FilterDto>{{"city", "$.city"}};
  request.entity_references =
      std::vector<def_models::EntityReferenceDto>{{Uuid::NewV7(), "$.ref"}};
  return request;
}

// Create keeps the reference's id but leaves its definition pointer null. Update drops references
// even when the request carries them.
TEST(EntityDefinitionRecordsTest, CommandsMapReferencesOnlyOnCreate) {
  const def_models::EntityDefinitionRequest request = Request();
  const std::vector<EntityDefinition> created =
      create_defs::CreateEntityDefinitionsCommand{{request}}
          .ToEntityDestination();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].schema()->id, request.schema_id);
  EXPECT_EQ(created[0].keys.at(0).property_paths.at(0), "$.code");
  ASSERT_EQ(created[0].entity_references.size(), 1u);
  EXPECT_EQ(created[0].entity_references[0].entity_definition_id,
            request.entity_references->at(0).entity_definition_id);
  // The mapping copies only the referenced id and does not look up the referenced definition.
  EXPECT_EQ(created[0].entity_references[0].entity_definition, nullptr);

  // Absent references on create give an empty list, not an exception, unlike absent keys or
  // filters.
  def_models::EntityDefinitionRequest without = request;
  without.entity_references.reset();
  EXPECT_TRUE(create_defs::CreateEntityDefinitionsCommand{{without}}
                  .ToEntityDestination()[0]
                  .entity_references.empty());
  // The same request, which carries one reference, maps to no references on update.
  EXPECT_TRUE(update_defs::UpdateEntityDefinitionsCommand{{request}}
                  .ToEntityDestination()[0]
                  .entity_references.empty());
}

// A reset optional throws std::invalid_argument on either command. A present but cleared list maps
// without error.
TEST(EntityDefinitionRecordsTest, AbsentKeysOrFiltersFailTheMapping) {
  def_models::EntityDefinitionRequest no_keys = Request();
  no_keys.keys.reset();
  def_models::EntityDefinitionRequest no_filters = Request();
  no_filters.filters.reset();
  def_models::EntityDefinitionRequest empty = Request();
  empty.keys->clear();
  empty.filters->clear();
  EXPECT_THROW(create_defs::CreateEntityDefinitionsCommand{{no_keys}}
                   .ToEntityDestination(),
               std::invalid_argument);
  EXPECT_THROW(update_defs::UpdateEntityDefinitionsCommand{{no_filters}}
                   .ToEntityDestination(),
               std::invalid_argument);
  // Both lists are empty but present, so the throw depends on absence and not on size.
  EXPECT_NO_THROW(create_defs::CreateEntityDefinitionsCommand{
      {empty}}.ToEntityDestination());
}

// Neither response mapper carries references, and only the update mapper keeps the update time.
TEST(EntityDefinitionRecordsTest, ResponsesCarryNoReferences) {
  std::vector<EntityDefinition> definitions =
      create_defs::CreateEntityDefinitionsCommand{{Request()}}
          .ToEntityDestination();
  // This sets an update time 5 seconds past the Timestamp epoch, so the create response has a
  // value it must drop and the update response has one to copy.
  definitions[0].updated_at =
      shared::domains::entities::Timestamp{} + std::chrono::seconds(5);
  const auto created =
      create_defs::CreateEntityDefinitionsResponse::ToEntityDestination(
          definitions);
  const auto updated =
      update_defs::UpdateEntityDefinitionsResponse::ToEntityDestination(
          definitions);
  EXPECT_FALSE(created.entity_definitions[0].updated_at.has_value());
  EXPECT_TRUE(updated.entity_definitions[0].updated_at.has_value());
  EXPECT_FALSE(created.entity_definitions[0].entity_references.has_value());
  EXPECT_FALSE(updated.entity_definitions[0].entity_references.has_value());
  // Keys still reach the response, so only references are left out.
  EXPECT_EQ(created.entity_definitions[0].keys->size(), 1u);
}

// The id is copied and definition_id stays empty when the request does not set it. The create
// response drops the update time even when the schema has one.
TEST(SchemaRecordsTest, CreateResponseHasNoUpdateTime) {
  schema::models::SchemaRequestDto request;
  request.id = Uuid::NewV7();
  request.is_active = true;
  std::vector<Schema> schemas =
      schema::commands::create_schemas::CreateSchemasCommand{{request}}
          .ToEntityDestination();
  EXPECT_EQ(schemas[0].id, request.id);
  EXPECT_TRUE(schemas[0].definition_id.empty());
  // With updated_at set, only the mapper itself can make it absent in the create response.
  schemas[0].updated_at = schemas[0].created_at;
  EXPECT_FALSE(schema::commands::create_schemas::CreateSchemasResponse::
                   ToEntityDestination(schemas)
                       .schemas[0]
                       .updated_at.has_value());
  EXPECT_TRUE(schema::commands::update_schemas::UpdateSchemasResponse::
                  ToEntityDestination(schemas)
                      .schemas[0]
                      .updated_at.has_value());
}

// Only id and definitionId are allowed as filter fields, so "name" yields a failure whose message
// lists both allowed fields.
TEST(SchemaValidatorsTest, QueryFieldsAreIdAndDefinitionId) {
  schema::queries::get_schemas::GetSchemasQuery query;
  query.query.emplace();
  query.query->filter.emplace();
  query.query->filter->field = "name";
  const auto result =
      schema::queries::get_schemas::GetSchemasQueryValidator().Validate(query);
  ASSERT_FALSE(result.errors.empty());
  EXPECT_EQ(result.errors[0].error_message,
            "Field must be one of: id, definitionId");
  // A default update command passes the update schema validator with no errors.
  EXPECT_TRUE(schema::commands::update_schemas::UpdateSchemasCommandValidator()
                  .Validate({})
                  .errors.empty());
}

}  // namespace
}  // namespace quorvex::application
