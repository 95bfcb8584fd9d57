/*
 * Tests the instance validators and the instance record mapping. Validators report one failure per
 * problem, each with a path and a message. Create rejects a null or empty list and null or
 * undefined payloads, and update requires a non-nil id in every present element. The mapping tests
 * check the slug, the nil defaults and the throws. The response tests check how each mapper treats
 * the two timestamps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/entity_instances/create_entity_instances.hpp"
#include "application/entity_instances/entity_instance_validators.hpp"
#include "application/entity_instances/get_entity_instances.hpp"
#include "application/entity_instances/update_entity_instances.hpp"

namespace quorvex::application::entity_instance {
namespace {

using commands::CreateEntityInstancesCommandValidator;
using commands::UpdateEntityInstancesCommandValidator;
using commands::create_entity_instances::CreateEntityInstancesCommand;
using commands::create_entity_instances::CreateEntityInstancesResponse;
using commands::update_entity_instances::UpdateEntityInstancesCommand;
using commands::update_entity_instances::UpdateEntityInstancesResponse;
using models::RequestEntityDto;
using queries::get_entity_instances::GetEntityInstancesResponse;
using shared::infrastructure::validators::ValidationFailure;

// Builds a request with only a payload, leaving id and version absent.
RequestEntityDto Entity(json::Value payload) {
  RequestEntityDto entity;
  entity.payload = std::move(payload);
  return entity;
}

// Table-driven: each case sets the list and expects exactly these failures, in this order.
TEST(CreateEntityInstancesCommandValidatorTest, MessagesAndPaths) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::optional<RequestEntityDto>>> entities;
    std::vector<ValidationFailure> expected;
  };
  // A null list fails both rules, so the emptiness rule also fires on absence. Paths are indexed
  // by position: an empty object at index 0 passes, undefined json::Value() at index 1 fails, and
  // JSON null at index 2 fails.
  const std::vector<Case> cases = {
      {"null list",
       std::nullopt,
       {{"Entities", "Entities cannot be null."},
        {"Entities", "Entities cannot be empty."}}},
      {"empty list",
       std::vector<std::optional<RequestEntityDto>>{},
       {{"Entities", "Entities cannot be empty."}}},
      {"undefined and null payloads",
       std::vector<std::optional<RequestEntityDto>>{
           Entity(json::Value::MakeObject()), Entity(json::Value()),
           Entity(json::Value(nullptr))},
       {{"Entities[1].Payload", "Payload cannot be null or undefined."},
        {"Entities[2].Payload", "Payload cannot be null or undefined."}}},
      {"absent element skipped",
       std::vector<std::optional<RequestEntityDto>>{std::nullopt,
                                                    Entity(json::Value(1))},
       {}},
  };
  const CreateEntityInstancesCommandValidator validator;
  for (const Case& c : cases) {
    CreateEntityInstancesCommand command;
    command.entities = c.entities;
    // Streaming the case name labels the failing case in the output.
    EXPECT_EQ(validator.Validate(command).errors, c.expected) << c.name;
  }
}

// The update validator accepts an absent list, yet mapping that command still throws, as
// NullListOrElementFailsTheMapping shows.
TEST(UpdateEntityInstancesCommandValidatorTest, AbsentListPasses) {
  UpdateEntityInstancesCommand command;
  command.entities = std::nullopt;
  EXPECT_TRUE(
      UpdateEntityInstancesCommandValidator().Validate(command).IsValid());
}

// Element 0 has an id and passes. Element 1 has no id, element 2 is absent and skipped, and
// element 3 has a nil id, which fails even though a version is set. So failures come only at
// indices 1 and 3.
TEST(UpdateEntityInstancesCommandValidatorTest, EveryElementNamesAnEntity) {
  const Uuid id = Uuid::NewV7();
  UpdateEntityInstancesCommand command;
  command.entities = std::vector<std::optional<RequestEntityDto>>{
      RequestEntityDto{id, std::nullopt, json::Value(1)},
      RequestEntityDto{std::nullopt, std::nullopt, json::Value(1)},
      std::nullopt,
      RequestEntityDto{Uuid::Nil(), id, json::Value(1)},
  };
  const std::string message = "Id cannot be absent or all zeros in an update.";
  const std::vector<ValidationFailure> expected{
      {"Entities[1].Id", message},
      {"Entities[3].Id", message},
  };
  EXPECT_EQ(UpdateEntityInstancesCommandValidator().Validate(command).errors,
            expected);
}

// The element without an id maps to a nil id, and both instances carry the slug "customer".
TEST(EntityInstanceRecordsTest, CommandMapsToInstancesNamingTheSlug) {
  const Uuid id = Uuid::NewV7();
  CreateEntityInstancesCommand command;
  command.slug = "customer";
  RequestEntityDto named = Entity(json::Value(1));
  named.id = id;
  // entities starts as an empty list by default, so push_back works without emplacing it first.
  command.entities->push_back(named);
  command.entities->push_back(Entity(json::Value("x")));
  const auto instances = command.ToEntityDestination();
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0].id, id);
  EXPECT_TRUE(instances[0].version.is_nil());
  EXPECT_TRUE(instances[1].id.is_nil());
  EXPECT_EQ(instances[1].payload, json::Value("x"));
  EXPECT_EQ(instances[0].entity_definition->slug, "customer");
  EXPECT_EQ(instances[1].entity_definition->slug, "customer");
}

// An absent list throws, and so does a present list whose only element is absent.
TEST(EntityInstanceRecordsTest, NullListOrElementFailsTheMapping) {
  UpdateEntityInstancesCommand command;
  command.entities = std::nullopt;
  EXPECT_THROW(command.ToEntityDestination(), std::invalid_argument);
  // emplace replaces the absent list with an empty one, and the absent element is then added to
  // it.
  command.entities.emplace().push_back(std::nullopt);
  EXPECT_THROW(command.ToEntityDestination(), std::invalid_argument);
}

TEST(EntityInstanceRecordsTest, ResponseTimesDependOnTheResponse) {
  using std::chrono::microseconds;
  domains::entities::EntityInstance fresh;
  fresh.created_at = shared::models::Timestamp(microseconds(10));
  // fresh has no update time, while updated copies it and adds an update time 20 microseconds past
  // the epoch.
  domains::entities::EntityInstance updated = fresh;
  updated.updated_at = shared::models::Timestamp(microseconds(20));
  const std::vector<domains::entities::EntityInstance> instances = {fresh,
                                                                    updated};

  const auto created =
      CreateEntityInstancesResponse::ToEntityDestination(instances);
  // The create response drops updated_at even for the instance that has one.
  EXPECT_FALSE(created.entities[1].updated_at.has_value());

  const auto update =
      UpdateEntityInstancesResponse::ToEntityDestination(instances);
  // Update copies the optional, so the fresh instance stays without an update time.
  EXPECT_FALSE(update.entities[0].updated_at.has_value());
  EXPECT_EQ(update.entities[1].updated_at, updated.updated_at);

  const auto got = GetEntityInstancesResponse::ToEntityDestination(
      instances, std::nullopt, {});
  EXPECT_TRUE(got.success);
  // 0001-01-01T00:00:00Z is 62135596800 seconds before the Unix epoch.
  EXPECT_EQ(got.entities[0].updated_at->time_since_epoch(),
            std::chrono::seconds(-62135596800));
  // A set update time passes through unchanged. Only an absent one is replaced by the unset
  // timestamp.
  EXPECT_EQ(got.entities[1].updated_at, updated.updated_at);
  // The creation time is copied the same way in every mapper.
  EXPECT_EQ(got.entities[0].created_at, fresh.created_at);
}

}  // namespace
}  // namespace quorvex::application::entity_instance
