#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/entity_definition.hpp"
#include "platform/async/single_holder_lock.hpp"
#include "platform/logging/scope.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/query.hpp"

namespace quorvex::application::cache {

// The time source of the caches' expiry; tests give one they move by hand.
using CacheClock = std::function<std::chrono::steady_clock::time_point()>;

// Entity definitions by slug, shared by every request of the process. Safe
// for concurrent use from every thread. A hit takes the store's lock shared,
// so hits run side by side, and only for the lookup itself, never across a
// suspension; writing entries takes it exclusively for the writes alone.
// Misses load one key at a time under the cache's asynchronous loading
// lock, looking again after acquiring it, so concurrent misses of a key cost
// one loader call.
// A definition entry expires `lifetime` after it was written (then the next
// lookup loads it again); slug entries never expire.
//
// The definitions handed out are the cached objects themselves, shared and
// read-only except for their atomic schema. A failed or empty load writes
// nothing, and the loading lock is released on every way out.
class EntityDefinitionCache {
 public:
  using Definition = std::shared_ptr<const domains::entities::EntityDefinition>;
  // Answers one condition ("slug" EQ the slug) with the matching
  // definitions. `scope` is the caller's logging scope: the loader opens its
  // own request scope as a child of it, and closes it on every way out.
  using Loader = std::function<boost::asio::awaitable<std::vector<Definition>>(
      shared::domains::entities::Filter condition, logging::LogScope scope)>;

  // Throws std::invalid_argument naming loadFromSource when the loader is
  // empty.
  EntityDefinitionCache(Loader load_from_source,
                        std::chrono::steady_clock::duration lifetime,
                        CacheClock clock = std::chrono::steady_clock::now);
  EntityDefinitionCache(const EntityDefinitionCache&) = delete;
  EntityDefinitionCache& operator=(const EntityDefinitionCache&) = delete;

  // One definition per slug, same order. Slugs are compared exactly. A slug
  // the loader answers with nothing raises BusinessException (code 1000,
  // "NotFound. EntityDefinition not found."); a loader failure passes
  // unchanged.
  boost::asio::awaitable<std::vector<Definition>> GetBySlugsAsync(
      std::vector<std::string> slugs, logging::LogScope scope);

  // Writes each definition under its id (expiring `lifetime` from now) and
  // its slug (never expiring), replacing existing entries.
  void SetCache(std::span<const Definition> definitions);

 private:
  struct Entry {
    Definition definition;
    std::chrono::steady_clock::time_point expires_at;
  };

  Definition Find(const std::string& slug) const;

  const Loader load_from_source_;
  const std::chrono::steady_clock::duration lifetime_;
  const CacheClock clock_;
  async::SingleHolderLock lock_;
  mutable std::shared_mutex store_mutex_;
  std::unordered_map<Uuid, Entry> by_id_;
  std::unordered_map<std::string, Uuid> by_slug_;
};

}  // namespace quorvex::application::cache
