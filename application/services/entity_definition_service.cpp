/*
 * Creates, reads and updates entity definitions through the repository, and replaces each
 * definition's id-only schema with the stored one from the schema service. Every read goes through
 * ReadAsync, which binds the query to the three allowed fields: id, name and slug. GetAsync then
 * loads every definition that entity references reach into one shared arena, so each id is read
 * once. Each result keeps that arena alive.
 */
#include "application/services/entity_definition_service.hpp"

#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace quorvex::application::services {

namespace {

using domains::entities::EntityDefinition;
using domains::entities::EntityReference;
using domains::entities::Schema;
using shared::domains::entities::ComparationOperator;
using shared::domains::entities::FieldType;
using shared::domains::entities::Filter;
using shared::domains::entities::Get;
using shared::domains::entities::PropertyType;

}  // namespace

// Every definition one GetAsync call reads, at stable addresses: the
// references of the load point into it and the results alias it.
struct EntityDefinitionService::Arena {
  // A deque never moves existing elements on emplace_back, so the pointers in by_id, in references
  // and in results stay valid as definitions are added.
  std::deque<EntityDefinition> definitions;
  std::unordered_map<Uuid, EntityDefinition*> by_id;

  EntityDefinition& Add(EntityDefinition definition) {
    EntityDefinition& added = definitions.emplace_back(std::move(definition));
    // emplace keeps the first pointer for an id, so a second definition with the same id is stored
    // in the deque but by_id still points at the earlier one.
    by_id.emplace(added.id, &added);
    return added;
  }
};

EntityDefinitionService::EntityDefinitionService(
    domains::repositories::IEntityDefinitionRepository& repository,
    ISchemaService& schema_service, logging::Logger logger)
    : repository_(repository),
      schema_service_(schema_service),
      logger_(std::move(logger)),
      fields_{
          FieldType{"id", "entity_definition_id", PropertyType::kGuid, false},
          FieldType{"name", "name", PropertyType::kString, false},
          FieldType{"slug", "slug", PropertyType::kString, false}} {}

boost::asio::awaitable<void> EntityDefinitionService::AttachSchemaAsync(
    const EntityDefinition& definition) {
  const std::shared_ptr<const Schema> current = definition.schema();
  // With no schema attached, the lookup uses a default-constructed Uuid instead of dereferencing
  // null.
  const Uuid schema_id = current == nullptr ? Uuid() : current->id;
  std::vector<Uuid> ids(1, schema_id);
  std::vector<Schema> schemas = co_await schema_service_.GetByIdsAsync(
      std::move(ids), domains::repositories::Database::kMain);
  // One id was asked, so an empty answer means it is not stored, and only the front element is
  // used.
  if (schemas.empty()) {
    throw std::invalid_argument(
        "The schema " + schema_id.ToString() + " of the entity definition '" +
        definition.name.value_or("") + "' is not stored.");
  }
  definition.set_schema(
      std::make_shared<const Schema>(std::move(schemas.front())));
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionService::CreateEntityDefinitionsAsync(
    std::vector<EntityDefinition> definitions) {
  logger_.Information("CreateEntitiesDefinitionAsync");
  for (EntityDefinition& definition : definitions) {
    // A nil id gets a fresh time-ordered version 7 id before the schema check; ids already set are
    // kept.
    if (definition.id.is_nil()) definition.id = Uuid::NewV7();
    co_await AttachSchemaAsync(definition);
  }
  // Rows, references and tables in one transaction: a failure at any
  // definition's tables leaves nothing of the batch behind.
  co_return co_await repository_.CreateEntityDefinitionsWithTablesAsync(
      definitions);
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionService::ReadAsync(Get get) {
  logger_.Information("GetAsync");
  // Binds every condition of `get` to fields_ before the repository reads, so a name other than
  // id, name or slug is refused there.
  get.SetFiltersType(fields_);
  co_return co_await repository_.GetAsync(get);
}

boost::asio::awaitable<std::vector<std::shared_ptr<const EntityDefinition>>>
EntityDefinitionService::GetAsync(std::optional<Get> get) {
  // Arguments of awaited calls are built as locals first: g++ 12 mishandles
  // temporaries that live across a co_await.
  Get query = get.has_value() ? std::move(*get) : Get();
  std::vector<EntityDefinition> read = co_await ReadAsync(std::move(query));
  auto arena = std::make_shared<Arena>();
  // Records which arena entries came from the query itself, since ResolveAsync adds referenced
  // definitions to the same arena and those are not returned.
  std::vector<EntityDefinition*> top;
  top.reserve(read.size());
  for (EntityDefinition& definition : read) {
    top.push_back(&arena->Add(std::move(definition)));
  }
  // Resolving starts only once every top-level definition is in the arena, so a reference between
  // two of them links to the copy already read.
  for (EntityDefinition* definition : top) {
    co_await ResolveAsync(*definition, *arena);
  }
  std::vector<std::shared_ptr<const EntityDefinition>> result;
  result.reserve(top.size());
  for (EntityDefinition* definition : top) {
    // Aliasing constructor: each result shares ownership of the whole arena but points at one
    // definition, so the definitions its references reach stay alive as long as any result does.
    result.emplace_back(arena, definition);
  }
  co_return result;
}

boost::asio::awaitable<void> EntityDefinitionService::ResolveAsync(
    EntityDefinition& definition, Arena& arena) {
  co_await AttachSchemaAsync(definition);
  for (EntityReference& reference : definition.entity_references) {
    // Either a definition from the query or one an earlier reference added; it is linked without
    // another read.
    const auto known = arena.by_id.find(reference.entity_definition_id);
    if (known != arena.by_id.end()) {
      reference.entity_definition = known->second;
      continue;
    }
    Get by_id;
    // Read through ReadAsync, so this "id" condition is bound to column entity_definition_id like
    // any caller's query.
    by_id.query.filter = Filter{"id", reference.entity_definition_id.ToString(),
                                ComparationOperator::kEq, std::nullopt};
    std::vector<EntityDefinition> found = co_await ReadAsync(std::move(by_id));
    if (found.empty()) {
      throw std::invalid_argument(
          "The entity definition " + reference.entity_definition_id.ToString() +
          " referenced by '" + definition.name.value_or("") +
          "' is not stored.");
    }
    // Entered before its own references are resolved, so a cycle back to it
    // finds it instead of reading it again.
    EntityDefinition& referenced = arena.Add(std::move(found.front()));
    reference.entity_definition = &referenced;
    // Recursion descends only into newly read definitions, and the depth grows with the length of
    // a chain of distinct definitions.
    co_await ResolveAsync(referenced, arena);
  }
}

boost::asio::awaitable<std::vector<EntityDefinition>>
EntityDefinitionService::UpdateEntityDefinitionsAsync(
    std::vector<EntityDefinition> definitions) {
  logger_.Information("UpdateEntityDefinitionsAsync");
  // Unlike creation, nil ids are kept as sent; only the schemas are checked and attached.
  for (const EntityDefinition& definition : definitions) {
    co_await AttachSchemaAsync(definition);
  }
  co_return co_await repository_.UpdateEntityDefinitionsAsync(definitions);
}

}  // namespace quorvex::application::services
