/*
 * Keeps schemas in two maps, id to schema and canonical definition-id text to id, and loads any
 * missing key through the loader. Both public lookups build a one-field condition per key and pass
 * it, with a matching find function, to Lookup. Lookup checks, takes the asynchronous loading
 * lock, checks again, loads, wraps the results as shared read-only objects and stores them. Keys
 * are handled one after another in the caller's order.
 */
#include "application/cache/schema_cache.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "application/cache/cache_errors.hpp"
#include "jsonschema/uri.hpp"

namespace quorvex::application::cache {

namespace {
constexpr const char* kNotFound = "NotFound. schemas not found.";
}  // namespace

// The lifetime is dropped: entries carry no expiry and no clock is kept.
SchemaCache::SchemaCache(Loader load_from_source,
                         std::chrono::steady_clock::duration /*lifetime*/)
    : load_from_source_(std::move(load_from_source)) {
  if (!load_from_source_) {
    throw std::invalid_argument("loadFromSource must be given.");
  }
}

SchemaCache::CachedSchema SchemaCache::FindById(const Uuid& id) const {
  std::shared_lock read(store_mutex_);
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

// A text whose id is missing from by_id_ counts as a miss.
SchemaCache::CachedSchema SchemaCache::FindByDefinitionId(
    const std::string& definition_id) const {
  std::shared_lock read(store_mutex_);
  const auto id = by_definition_id_.find(definition_id);
  if (id == by_definition_id_.end()) return nullptr;
  const auto found = by_id_.find(id->second);
  return found == by_id_.end() ? nullptr : found->second;
}

template <class Find>
boost::asio::awaitable<SchemaCache::CachedSchema> SchemaCache::Lookup(
    Find find, shared::domains::entities::Filter condition,
    const logging::LogScope& scope) {
  if (CachedSchema hit = find()) co_return hit;
  async::SingleHolderLock::Holder holder = co_await lock_.Acquire();
  // The second look catches a load that another caller finished while this one waited for the
  // lock, so that key costs no further loader call.
  if (CachedSchema hit = find()) co_return hit;
  std::vector<domains::entities::Schema> loaded =
      co_await load_from_source_(std::move(condition), scope);
  // Throwing here leaves both maps untouched; the holder's destruction releases the loading lock.
  if (loaded.empty()) ThrowNotFound(kNotFound);
  std::vector<CachedSchema> shared;
  shared.reserve(loaded.size());
  for (domains::entities::Schema& schema : loaded) {
    shared.push_back(
        std::make_shared<const domains::entities::Schema>(std::move(schema)));
  }
  // Every loaded schema is cached, but only the first is returned. If the loader gives three, all
  // three are stored under their ids and texts.
  SetCache(shared);
  co_return shared.front();
}

boost::asio::awaitable<std::vector<SchemaCache::CachedSchema>>
SchemaCache::GetByIdsAsync(std::vector<Uuid> ids, logging::LogScope scope) {
  std::vector<CachedSchema> result;
  result.reserve(ids.size());
  for (const Uuid& id : ids) {
    shared::domains::entities::Filter condition;
    condition.field = "id";
    condition.value = id;
    // The find function holds a reference to the loop's id. It stays valid across the suspension
    // because the ids vector lives in this coroutine's frame.
    result.push_back(co_await Lookup([this, &id] { return FindById(id); },
                                     std::move(condition), scope));
  }
  co_return result;
}

boost::asio::awaitable<std::vector<SchemaCache::CachedSchema>>
SchemaCache::GetByDefinitionIdsAsync(std::vector<std::string> definition_ids,
                                     logging::LogScope scope) {
  std::vector<CachedSchema> result;
  result.reserve(definition_ids.size());
  for (const std::string& definition_id : definition_ids) {
    shared::domains::entities::Filter condition;
    condition.field = "definitionId";
    condition.value = definition_id;
    result.push_back(co_await Lookup(
        [this, &definition_id] { return FindByDefinitionId(definition_id); },
        std::move(condition), scope));
  }
  co_return result;
}

void SchemaCache::SetCache(std::span<const CachedSchema> schemas) {
  // Canonical texts first: a failure leaves the store as it was.
  std::vector<std::string> texts;
  texts.reserve(schemas.size());
  for (const CachedSchema& schema : schemas) {
    // A null schema gets a placeholder text only to keep texts aligned with schemas by index; the
    // write loop skips it.
    texts.push_back(schema == nullptr
                        ? std::string()
                        : jsonschema::CanonicalUri(schema->definition_id));
  }
  std::unique_lock write(store_mutex_);
  for (std::size_t i = 0; i < schemas.size(); ++i) {
    if (schemas[i] == nullptr) continue;
    by_id_.insert_or_assign(schemas[i]->id, schemas[i]);
    by_definition_id_.insert_or_assign(std::move(texts[i]), schemas[i]->id);
  }
}

}  // namespace quorvex::application::cache
