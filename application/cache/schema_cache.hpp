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

#include "domain/schema.hpp"
#include "platform/async/single_holder_lock.hpp"
#include "platform/logging/scope.hpp"
#include "platform/uuid/uuid.hpp"
#include "shared/domain/query.hpp"

namespace quorvex::application::cache {

// Schemas by id and by the canonical text of their "$id", shared by every
// request of the process. Safe for concurrent use from every thread. A hit
// takes the store's lock shared, so hits run side by side, and only for the
// lookup itself, never across a suspension; writing entries takes it
// exclusively for the writes alone. Misses load one key at a time under the
// cache's asynchronous loading lock, looking again after acquiring it.
// Entries never expire: a schema is served in the form first loaded for the
// life of the process.
//
// The schemas handed out are the cached objects themselves, shared and
// read-only. A failed or empty load writes nothing, and the loading lock is
// released on every way out.
class SchemaCache {
 public:
  using CachedSchema = std::shared_ptr<const domains::entities::Schema>;
  // Answers one condition ("id" EQ a UUID, or "definitionId" EQ a text) with
  // the matching schemas. `scope` is the caller's logging scope: the loader
  // opens its own request scope as a child of it, and closes it on every way
  // out.
  using Loader = std::function<boost::asio::awaitable<
      std::vector<domains::entities::Schema>>(
      shared::domains::entities::Filter condition, logging::LogScope scope)>;

  // `lifetime` is accepted for symmetry with the definition cache and not
  // used. Throws std::invalid_argument naming loadFromSource when the loader
  // is empty.
  SchemaCache(Loader load_from_source,
              std::chrono::steady_clock::duration lifetime);
  SchemaCache(const SchemaCache&) = delete;
  SchemaCache& operator=(const SchemaCache&) = delete;

  // One schema per id, same order. An id the loader answers with nothing
  // raises BusinessException (code 1000, "NotFound. schemas not found."); a
  // loader failure passes unchanged.
  boost::asio::awaitable<std::vector<CachedSchema>> GetByIdsAsync(
      std::vector<Uuid> ids, logging::LogScope scope);
  // One schema per definition id, same order. The text is looked up as
  // given: one not in canonical form never hits and always goes to the
  // loader. Failures as GetByIdsAsync.
  boost::asio::awaitable<std::vector<CachedSchema>> GetByDefinitionIdsAsync(
      std::vector<std::string> definition_ids, logging::LogScope scope);

  // Writes each schema under its id and under the canonical text of its
  // definition id, replacing existing entries.
  void SetCache(std::span<const CachedSchema> schemas);

 private:
  CachedSchema FindById(const Uuid& id) const;
  CachedSchema FindByDefinitionId(const std::string& definition_id) const;
  // Looks `key` up with `find`, and on a miss loads `condition` under the
  // lock (looking again first).
  template <class Find>
  boost::asio::awaitable<CachedSchema> Lookup(
      Find find, shared::domains::entities::Filter condition,
      const logging::LogScope& scope);

  const Loader load_from_source_;
  async::SingleHolderLock lock_;
  mutable std::shared_mutex store_mutex_;
  std::unordered_map<Uuid, CachedSchema> by_id_;
  std::unordered_map<std::string, Uuid> by_definition_id_;
};

}  // namespace quorvex::application::cache
