/*
 * Creates, updates and reads entity instances. On writes PrepareAsync runs first: it resolves each
 * instance's definition by slug through the definition cache, assigns ids when asked and attaches
 * the cached schema. Validation then checks every instance against a compiled schema, using an
 * expanded copy of its payload, and collects all refusals before it throws once. Writes go to the
 * repository one definition at a time. Reads bind the query to the definition's allowed fields and
 * replace references in each payload with the referenced instances, tracked by an ExpansionChain.
 */
#include "application/services/entity_instance_service.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "application/services/entity_instance_errors.hpp"
#include "application/services/entity_instance_fields.hpp"
#include "shared/infrastructure/errors/error.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"
#include "shared/infrastructure/errors/failures.hpp"
#include "shared/infrastructure/json/json_navigation.hpp"

namespace quorvex::application::services {

namespace entities = shared::domains::entities;
namespace exceptions = shared::infrastructure::exceptions;
using boost::asio::awaitable;
using domains::entities::EntityDefinition;
using domains::entities::EntityInstance;
using domains::entities::EntityReference;
using domains::entities::EntityReferencePopulateDataRule;
using domains::entities::Schema;
using Definition = cache::EntityDefinitionCache::Definition;

namespace {

// The instances of `instances` that belong to `definition`, in order: the
// span itself when all do (the usual single-slug request), else copies.
struct Batch {
  // Refers to either the caller's span or `copies`, so the Batch must stay alive while the view is
  // used.
  std::span<const EntityInstance> view;
  std::vector<EntityInstance> copies;
};

Batch BatchOf(std::span<const EntityInstance> instances,
              const Definition& definition) {
  Batch batch;
  const bool all = std::all_of(instances.begin(), instances.end(),
                               [&](const EntityInstance& i) {
                                 // Compares definition handles, which PrepareAsync made identical
                                 // for all instances of one slug.
                                 return i.entity_definition == definition;
                               });
  if (all) {
    batch.view = instances;
    return batch;
  }
  for (const EntityInstance& instance : instances) {
    if (instance.entity_definition == definition) {
      batch.copies.push_back(instance);
    }
  }
  batch.view = batch.copies;
  return batch;
}

void Append(std::vector<EntityInstance>& result,
            std::vector<EntityInstance> stored) {
  // The first batch's vector is taken whole; later batches are moved in element by element.
  if (result.empty()) {
    result = std::move(stored);
    return;
  }
  for (EntityInstance& instance : stored) result.push_back(std::move(instance));
}

// A condition on a built-in field, bound directly so that no definition
// filter of the same name can take its place.
entities::Query BuiltInCondition(const entities::FieldType& field,
                                 const Uuid& value) {
  entities::Filter filter;
  filter.field = field.name;
  filter.value = value;
  filter.operator_ = entities::ComparationOperator::kEq;
  // The field type is set here directly instead of through Get::SetFiltersType's name lookup.
  filter.field_type = field;
  entities::Query query;
  query.filter = std::move(filter);
  return query;
}

// Gives every all-zero id, then every all-zero version, of the instances a
// new version 7 id, in instance order, from one batch.
void AssignIds(std::span<EntityInstance> instances) {
  // Pointers are gathered first so that one NewV7 call fills them all. For two instances with nil
  // id and version, missing holds id0, version0, id1, version1, and fresh[0] to fresh[3] go in
  // that order.
  std::vector<Uuid*> missing;
  for (EntityInstance& instance : instances) {
    if (instance.id.is_nil()) missing.push_back(&instance.id);
    if (instance.version.is_nil()) missing.push_back(&instance.version);
  }
  std::vector<Uuid> fresh(missing.size());
  Uuid::NewV7(fresh);
  for (std::size_t i = 0; i < missing.size(); ++i) *missing[i] = fresh[i];
}

}  // namespace

EntityInstanceService::EntityInstanceService(
    domains::repositories::IEntityInstanceRepository& repository,
    cache::EntityDefinitionCache& definition_cache,
    cache::SchemaCache& schema_cache, logging::Logger logger,
    CompiledSchemas& compiled_schemas)
    : repository_(repository),
      definition_cache_(definition_cache),
      schema_cache_(schema_cache),
      logger_(std::move(logger)),
      compiled_schemas_(compiled_schemas) {}

awaitable<std::vector<Definition>> EntityInstanceService::PrepareAsync(
    std::span<EntityInstance> instances, bool assign_ids) {
  // Distinct slugs in first-seen order; a slug's position here is also its index into the
  // definitions the cache returns.
  std::vector<std::string> slugs;
  for (const EntityInstance& instance : instances) {
    const std::string slug = instance.entity_definition->slug.value_or("");
    if (std::find(slugs.begin(), slugs.end(), slug) == slugs.end()) {
      slugs.push_back(slug);
    }
  }
  const logging::LogScope scope = logger_.scope();
  // The loop below relies on one definition per slug, in the order asked, because k indexes both
  // lists.
  std::vector<Definition> definitions =
      co_await definition_cache_.GetBySlugsAsync(slugs, scope);
  // Creation passes true; update keeps the ids and gives nil versions fresh ids later, one
  // definition at a time.
  if (assign_ids) AssignIds(instances);
  // The cached schema of each definition, looked up at its first instance;
  // later instances of the call would get the same object.
  std::vector<bool> attached(definitions.size(), false);
  for (EntityInstance& instance : instances) {
    const std::string slug = instance.entity_definition->slug.value_or("");
    const std::size_t k = static_cast<std::size_t>(
        std::find(slugs.begin(), slugs.end(), slug) - slugs.begin());
    const Definition& definition = definitions[k];
    // Every instance, repeats included, now holds the cached definition of its slug, which BatchOf
    // and validation compare by identity.
    instance.entity_definition = definition;
    if (attached[k]) continue;
    const auto current = definition->schema();
    if (current == nullptr) {
      throw exceptions::InvalidOperationError(
          "The entity definition has no schema.");
    }
    std::vector<Uuid> ids{current->id};
    std::vector<cache::SchemaCache::CachedSchema> schemas =
        co_await schema_cache_.GetByIdsAsync(std::move(ids), scope);
    // Attaches the cached schema object, the one compiled_schemas_ matches entries against.
    definition->set_schema(schemas.front());
    attached[k] = true;
  }
  co_return definitions;
}

awaitable<std::vector<EntityInstance>>
EntityInstanceService::CreateEntityInstancesAsync(
    std::span<EntityInstance> instances) {
  logger_.Information("BEGIN CreateMasterDataAsync");
  const std::vector<Definition> definitions =
      co_await PrepareAsync(instances, true);
  // All instances are validated before any write, so a single refused instance stops the whole
  // call with nothing stored.
  co_await ValidateUpsertEntityInstancesThrowExceptionAsync(instances);
  std::vector<EntityInstance> result;
  // One repository call per definition, in first-seen slug order, so results are grouped by
  // definition rather than kept in instance order.
  for (const Definition& definition : definitions) {
    Batch batch = BatchOf(instances, definition);
    Append(result, co_await repository_.CreateEntityInstancesAsync(batch.view));
  }
  co_return result;
}

awaitable<std::vector<EntityInstance>>
EntityInstanceService::UpdateEntityInstancesAsync(
    std::span<EntityInstance> instances) {
  logger_.Information("BEGIN UpdateMasterDataAsync");
  const std::vector<Definition> definitions =
      co_await PrepareAsync(instances, false);
  co_await ValidateUpsertEntityInstancesThrowExceptionAsync(instances);
  std::vector<EntityInstance> result;
  for (const Definition& definition : definitions) {
    std::vector<Uuid*> versionless;
    for (EntityInstance& instance : instances) {
      // If any instance of this definition lacked a version, the whole batch goes through create,
      // including instances that already had one; otherwise it goes through update.
      if (instance.entity_definition == definition &&
          instance.version.is_nil()) {
        versionless.push_back(&instance.version);
      }
    }
    std::vector<Uuid> fresh(versionless.size());
    Uuid::NewV7(fresh);
    for (std::size_t i = 0; i < fresh.size(); ++i) *versionless[i] = fresh[i];
    Batch batch = BatchOf(instances, definition);
    if (!versionless.empty()) {
      Append(result,
             co_await repository_.CreateEntityInstancesAsync(batch.view));
    } else if (!batch.view.empty()) {
      Append(result,
             co_await repository_.UpdateEntityInstancesAsync(batch.view));
    }
  }
  co_return result;
}

awaitable<std::vector<EntityInstance>> EntityInstanceService::GetAsync(
    entities::Get& get, std::string slug) {
  logger_.Debug("BEGIN GetAsync");
  // Default page size 50 when no pagination is sent; an explicit limit below 1 becomes 100, so
  // limit 0 reads 100.
  if (!get.meta) get.meta.emplace();
  if (!get.meta->pagination) {
    entities::Pagination pagination;
    pagination.limit = 50;
    get.meta->pagination = pagination;
  }
  if (get.meta->pagination->limit < 1) get.meta->pagination->limit = 100;

  std::vector<std::string> slugs{std::move(slug)};
  const logging::LogScope scope = logger_.scope();
  const std::vector<Definition> definitions =
      co_await definition_cache_.GetBySlugsAsync(std::move(slugs), scope);
  // One slug was asked, so only the first definition is used.
  const Definition definition = definitions.front();
  SetFiltersType(get, definition);
  std::vector<EntityInstance> instances = co_await repository_.GetAsync(
      get, definition, domains::repositories::Database::kMain);
  if (!definition->entity_references.empty()) {
    for (EntityInstance& instance : instances) {
      ExpansionChain chain;
      // Each instance gets its own chain, seeded with its own id and version before expansion.
      chain.Push({instance.id, instance.version});
      std::optional<json::Value> expanded =
          co_await PopulateReferencesDataAsync(
              instance.payload, *definition,
              EntityReferencePopulateDataRule::kIdVersionAndPayload, chain);
      // nullopt means the definition has no references, so the stored payload is kept.
      if (expanded) instance.payload = std::move(*expanded);
    }
  }
  co_return instances;
}

void EntityInstanceService::SetFiltersType(
    entities::Get& get,
    const std::shared_ptr<const EntityDefinition>& definition) {
  logger_.Debug("BEGIN SetFiltersType");
  services::SetFiltersType(get, definition);
  logger_.Debug("END SetFiltersType");
}

awaitable<void>
EntityInstanceService::ValidateUpsertEntityInstancesThrowExceptionAsync(
    std::span<const EntityInstance> instances) {
  logger_.Information("BEGIN ValidateUpsertMasterDataThrowException");
  // Collected across every instance, so one throw reports all refusals of the call.
  std::vector<exceptions::ErrorDetail> details;
  // Instances of one batch mostly share a definition: keep the schema and
  // compiled form last found.
  const EntityDefinition* last_definition = nullptr;
  std::shared_ptr<const Schema> last_schema;
  std::shared_ptr<const jsonschema::Schema> last_compiled;
  for (const EntityInstance& instance : instances) {
    if (instance.payload.is_undefined()) {
      throw exceptions::InvalidOperationError(
          "The payload of entity " + instance.id.ToString() + " is undefined.");
    }
    const EntityDefinition& definition = *instance.entity_definition;
    // Pointer comparison: a run of instances of one definition reuses the schema and compiled
    // form, while alternating definitions look them up again each time.
    if (&definition != last_definition) {
      last_definition = &definition;
      last_schema = definition.schema();
      last_compiled = compiled_schemas_.Find(last_schema);
    }
    const Schema& schema = *last_schema;
    std::optional<jsonschema::SchemaRegistry> registry;
    // A registry is built only when no compiled form is cached, and it must be filled before
    // Compile runs below.
    if (last_compiled == nullptr) {
      registry.emplace();
      // Seeded with the root's definition id, so a "$ref" back to the root is not registered
      // again.
      std::unordered_set<std::string> visited{schema.definition_id};
      co_await RecursiveRegisterRefsAsync(*registry, schema.definition,
                                          visited);
    }
    // The instance itself keeps the payload sent: only the evaluated copy
    // has its references replaced.
    ExpansionChain chain;
    const std::optional<json::Value> expanded =
        co_await PopulateReferencesDataAsync(
            instance.payload, definition,
            EntityReferencePopulateDataRule::kPayloadOnly, chain);
    // Validation runs against the expanded copy when references exist, else against the payload
    // sent.
    const json::Value& evaluated = expanded ? *expanded : instance.payload;
    if (last_compiled == nullptr) {
      // Compiled once and kept for later instances and calls; the next instance of this definition
      // finds it in last_compiled.
      last_compiled = compiled_schemas_.Add(
          last_schema,
          jsonschema::Schema::Compile(schema.definition, *registry));
    }
    // Flag mode decides; the result tree is built only to explain a refusal.
    if (last_compiled->Validate(evaluated)) continue;
    AppendInstanceErrors(
        instance.id, GetErrorsDetail(last_compiled->Evaluate(evaluated).root()),
        evaluated, schema.definition, details);
  }
  if (!details.empty()) {
    // Raised only after the loop, with every instance's details in instance order.
    throw exceptions::BusinessException(exceptions::Error(
        exceptions::ErrorCode::kInvalidRequest, std::move(details)));
  }
}

awaitable<void> EntityInstanceService::RecursiveRegisterRefsAsync(
    jsonschema::SchemaRegistry& registry, const json::Value& document,
    std::unordered_set<std::string>& visited) {
  for (const json::Value& ref :
       shared::infrastructure::extensions::FindPropertiesByName(document,
                                                                "$ref")) {
    // Null refs are skipped; any other non-string kind throws through ThrowWrongKind.
    if (ref.is_null()) continue;
    if (!ref.is_string()) {
      shared::infrastructure::extensions::ThrowWrongKind("String", ref);
    }
    // A ref's text is taken as a definition id: empty texts and ids already visited are skipped
    // before any cache read.
    if (ref.as_string().empty() || visited.count(ref.as_string()) != 0) {
      continue;
    }
    std::vector<std::string> texts{ref.as_string()};
    const logging::LogScope scope = logger_.scope();
    const std::vector<cache::SchemaCache::CachedSchema> found =
        co_await schema_cache_.GetByDefinitionIdsAsync(std::move(texts), scope);
    const cache::SchemaCache::CachedSchema& target = found.front();
    // Checked again under the found schema's definition id, which is what visited and the registry
    // are keyed by.
    if (!visited.insert(target->definition_id).second) continue;
    registry.Add(target->definition_id, target->definition);
    // Depth first: the target's own refs are registered before this document's next ref.
    co_await RecursiveRegisterRefsAsync(registry, target->definition, visited);
  }
}

awaitable<std::optional<json::Value>>
EntityInstanceService::PopulateReferencesDataAsync(
    const json::Value& payload, const EntityDefinition& definition,
    EntityReferencePopulateDataRule rule, ExpansionChain& chain) {
  logger_.Debug("BEGIN PopulateReferencesAsync");
  // Returns nullopt rather than a copy when there is nothing to replace.
  if (definition.entity_references.empty()) co_return std::nullopt;
  // References are read from the original payload while the copy is rewritten, so one replacement
  // cannot change where a later reference is found.
  json::Value tree = payload;
  for (const EntityReference& reference : definition.entity_references) {
    const ReferenceTarget target =
        ReadReferenceTarget(payload, reference.property_path.value_or(""));
    // A target the chain refuses keeps its original reference value in the tree.
    if (!chain.Allows(target)) continue;
    EntityInstance referenced =
        co_await GetReferencedAsync(reference, target, chain);
    // kPayloadOnly puts the referenced payload itself in place of the reference; the other rule
    // puts the wrapped instance.
    ReplaceReference(tree, reference.property_path.value_or(""),
                     rule == EntityReferencePopulateDataRule::kPayloadOnly
                         ? std::move(referenced.payload)
                         : WrapReferencedInstance(referenced));
  }
  co_return tree;
}

awaitable<EntityInstance> EntityInstanceService::GetReferencedAsync(
    const EntityReference& reference, const ReferenceTarget& target,
    ExpansionChain& chain) {
  logger_.Debug("BEGIN GetAsync");
  // Set by EntityDefinitionService::ResolveAsync; a reference not resolved there cannot be
  // followed.
  if (reference.entity_definition == nullptr) {
    throw exceptions::InvalidOperationError(
        "The referenced entity definition is not loaded.");
  }
  std::vector<std::string> slugs{
      reference.entity_definition->slug.value_or("")};
  const logging::LogScope scope = logger_.scope();
  const std::vector<Definition> definitions =
      co_await definition_cache_.GetBySlugsAsync(std::move(slugs), scope);
  const Definition definition = definitions.front();

  // The lookup's two conditions are bound to the built-in fields directly,
  // so a definition filter named "id" or "version" cannot take their place.
  logger_.Debug("BEGIN SetFiltersType");
  const auto& fields = EntityInstanceBuiltInFields();
  entities::Get get;
  // fields[0] is "id" and fields[1] is "version", matched against the target's id and version.
  get.query.and_.push_back(BuiltInCondition(fields[0], target.id));
  get.query.and_.push_back(BuiltInCondition(fields[1], target.version));
  logger_.Debug("END SetFiltersType");
  std::vector<EntityInstance> found = co_await repository_.GetAsync(
      get, definition, domains::repositories::Database::kMain);
  if (found.empty()) {
    throw exceptions::InvalidOperationError(
        "The referenced entity instance " + target.id.ToString() + " version " +
        target.version.ToString() + " does not exist.");
  }
  EntityInstance referenced = std::move(found.front());
  // Expanded once: expanding the wrapped references again would give the
  // same content.
  chain.Push(target);
  std::optional<json::Value> expanded = co_await PopulateReferencesDataAsync(
      referenced.payload, *definition,
      EntityReferencePopulateDataRule::kIdVersionAndPayload, chain);
  // Popped once the nested expansion returns, so the chain again holds only the path down to the
  // caller.
  chain.Pop();
  // Nested references are replaced inside the referenced payload before it is returned to the
  // caller.
  if (expanded) referenced.payload = std::move(*expanded);
  co_return referenced;
}

}  // namespace quorvex::application::services
