/*
 * Converts instance requests to domain instances, and stored instances back to response records.
 * Create and update commands share ToInstances, so both map requests identically. The three
 * response mappers share ToResponse and differ only in updated_at: create leaves it absent, update
 * copies the optional, and get fills in a fixed unset timestamp when it is absent. The get mapper
 * takes its vector by value and moves payloads out of it.
 */
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include "application/entity_instances/create_entity_instances.hpp"
#include "application/entity_instances/get_entity_instances.hpp"
#include "application/entity_instances/update_entity_instances.hpp"

namespace quorvex::application::entity_instance {
namespace {

namespace entities = domains::entities;
using Entities =
    std::optional<std::vector<std::optional<models::RequestEntityDto>>>;

// The list must be present and hold no absent element, otherwise this throws
// std::invalid_argument. For example, [dto, null] throws on element 1 and the partly built vector
// is discarded.
std::vector<entities::EntityInstance> ToInstances(const std::string& slug,
                                                  const Entities& list) {
  if (!list) throw std::invalid_argument("The list of entities is null.");
  // One definition for all: it carries only the slug, and the service
  // replaces it by the cached one.
  auto definition = std::make_shared<entities::EntityDefinition>();
  // This instance carries only the slug; every other field of the definition keeps its default.
  definition->slug = slug;
  std::vector<entities::EntityInstance> instances;
  instances.reserve(list->size());
  for (const auto& element : *list) {
    if (!element) throw std::invalid_argument("An entity of the list is null.");
    entities::EntityInstance& instance = instances.emplace_back();
    // An absent id or version becomes all zeros, so a request without an id maps to a nil id. The
    // update validator rejects such elements.
    instance.id = element->id.value_or(Uuid::Nil());
    instance.version = element->version.value_or(Uuid::Nil());
    instance.payload = element->payload;
    // All instances point to the same definition object, so a change made through one is seen by
    // all of them.
    instance.entity_definition = definition;
  }
  return instances;
}

// Copies id, version, payload and creation time. updated_at is left for each response mapper to
// decide.
models::ResponseEntityDto ToResponse(const entities::EntityInstance& instance) {
  models::ResponseEntityDto response;
  response.id = instance.id;
  response.version = instance.version;
  response.payload = instance.payload;
  response.created_at = instance.created_at;
  return response;
}

// The same fields as the const overload, except that the payload is moved out of the instance.
models::ResponseEntityDto ToResponse(entities::EntityInstance&& instance) {
  models::ResponseEntityDto response;
  response.id = instance.id;
  response.version = instance.version;
  response.payload = std::move(instance.payload);
  response.created_at = instance.created_at;
  return response;
}

}  // namespace

namespace commands::create_entity_instances {

std::vector<entities::EntityInstance>
CreateEntityInstancesCommand::ToEntityDestination() const {
  return ToInstances(slug, entities);
}

CreateEntityInstancesResponse
CreateEntityInstancesResponse::ToEntityDestination(
    std::span<const entities::EntityInstance> instances) {
  CreateEntityInstancesResponse response;
  response.entities.reserve(instances.size());
  for (const auto& instance : instances) {
    // updated_at stays absent because ToResponse never sets it, even for an instance that has one.
    response.entities.push_back(ToResponse(instance));
  }
  return response;
}

}  // namespace commands::create_entity_instances

namespace commands::update_entity_instances {

std::vector<entities::EntityInstance>
UpdateEntityInstancesCommand::ToEntityDestination() const {
  return ToInstances(slug, entities);
}

UpdateEntityInstancesResponse
UpdateEntityInstancesResponse::ToEntityDestination(
    std::span<const entities::EntityInstance> instances) {
  UpdateEntityInstancesResponse response;
  response.entities.reserve(instances.size());
  for (const auto& instance : instances) {
    models::ResponseEntityDto& entity =
        response.entities.emplace_back(ToResponse(instance));
    // The optional is copied as is, so an instance that was never updated keeps it absent.
    entity.updated_at = instance.updated_at;
  }
  return response;
}

}  // namespace commands::update_entity_instances

namespace queries::get_entity_instances {

GetEntityInstancesResponse GetEntityInstancesResponse::ToEntityDestination(
    std::vector<entities::EntityInstance> instances,
    std::optional<shared::models::Query> query,
    shared::models::MetaResponse meta) {
  GetEntityInstancesResponse response;
  response.entities.reserve(instances.size());
  for (auto& instance : instances) {
    models::ResponseEntityDto& entity =
        response.entities.emplace_back(ToResponse(std::move(instance)));
    entity.updated_at =
        instance.updated_at.value_or(shared::models::kUnsetTimestamp);
  }
  response.success = true;
  response.query = std::move(query);
  response.meta = std::move(meta);
  return response;
}

}  // namespace queries::get_entity_instances
}  // namespace quorvex::application::entity_instance
