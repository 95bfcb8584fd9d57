/*
 * Serves entity definitions by slug from two maps, slug to id and id to an expiring entry, and
 * fills them through the loader on a miss. GetBySlugsAsync tries Find under the shared store lock,
 * then takes the loading lock, tries again, and only then loads; SetCache writes the results under
 * the exclusive lock. The loading lock is held for one slug at a time and released at the end of
 * each loop turn.
 */
#include "application/cache/entity_definition_cache.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "application/cache/cache_errors.hpp"

namespace quorvex::application::cache {

namespace {
constexpr const char* kNotFound = "NotFound. EntityDefinition not found.";
}  // namespace

// The clock is checked as well as the loader, since Find and SetCache call it without a check.
EntityDefinitionCache::EntityDefinitionCache(
    Loader load_from_source, std::chrono::steady_clock::duration lifetime,
    CacheClock clock)
    : load_from_source_(std::move(load_from_source)),
      lifetime_(lifetime),
      clock_(std::move(clock)) {
  if (!load_from_source_) {
    throw std::invalid_argument("loadFromSource must be given.");
  }
  if (!clock_) throw std::invalid_argument("clock must be given.");
}

EntityDefinitionCache::Definition EntityDefinitionCache::Find(
    const std::string& slug) const {
  std::shared_lock read(store_mutex_);
  const auto id = by_slug_.find(slug);
  if (id == by_slug_.end()) return nullptr;
  const auto entry = by_id_.find(id->second);
  // A definition written at 100 s with a 300 s lifetime misses from 400 s on, because equality
  // counts as expired. The slug test drops a slug entry that still points at an id whose
  // definition now has another slug.
  if (entry == by_id_.end() || entry->second.expires_at <= clock_() ||
      entry->second.definition->slug != slug) {
    return nullptr;
  }
  return entry->second.definition;
}

boost::asio::awaitable<std::vector<EntityDefinitionCache::Definition>>
EntityDefinitionCache::GetBySlugsAsync(std::vector<std::string> slugs,
                                       logging::LogScope scope) {
  std::vector<Definition> result;
  result.reserve(slugs.size());
  for (std::string& slug : slugs) {
    if (Definition hit = Find(slug)) {
      result.push_back(std::move(hit));
      continue;
    }
    async::SingleHolderLock::Holder holder = co_await lock_.Acquire();
    if (Definition hit = Find(slug)) {
      result.push_back(std::move(hit));
      continue;
    }
    shared::domains::entities::Filter condition;
    condition.field = "slug";
    condition.value = slug;
    std::vector<Definition> loaded =
        co_await load_from_source_(std::move(condition), scope);
    // Only the first loaded definition is returned, though SetCache stores every one the loader
    // gave.
    if (loaded.empty() || loaded.front() == nullptr) ThrowNotFound(kNotFound);
    SetCache(loaded);
    result.push_back(loaded.front());
  }
  co_return result;
}

void EntityDefinitionCache::SetCache(std::span<const Definition> definitions) {
  // Read once before locking, so all definitions written by one call share one expiry.
  const auto expires_at = clock_() + lifetime_;
  std::unique_lock write(store_mutex_);
  for (const Definition& definition : definitions) {
    if (definition == nullptr) continue;
    by_id_.insert_or_assign(definition->id, Entry{definition, expires_at});
    by_slug_.insert_or_assign(definition->slug.value_or(""), definition->id);
  }
}

}  // namespace quorvex::application::cache
