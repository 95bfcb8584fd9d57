/*
 * Tests the entity-definition and schema caches against fake loaders that record every condition
 * they are asked for, so each test can count how many lookups really reached storage. Await drives
 * one cache call to completion on a private io_context, which lets most tests run synchronously. A
 * fake clock feeds the cache its time, so expiry can be tested without sleeping. The tests cover
 * several things: concurrent misses collapsing into one load, expiry, not-found and loader errors
 * that leave nothing cached, result order and logging scope, and a schema loaded by definition id
 * also being found by its id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "application/cache/entity_definition_cache.hpp"
#include "application/cache/schema_cache.hpp"
#include "platform/async/spawn.hpp"
#include "shared/infrastructure/errors/exceptions.hpp"

namespace quorvex::application::cache {
namespace {

namespace asio = boost::asio;
using domains::entities::EntityDefinition;
using domains::entities::Schema;
using shared::domains::entities::Filter;
using shared::infrastructure::exceptions::BusinessException;
using Definition = EntityDefinitionCache::Definition;

// Runs the awaitable on a fresh single-threaded io_context until no work is left. Any exception
// from the coroutine is rethrown to the test.
template <class T>
T Await(asio::awaitable<T> operation) {
  asio::io_context io;
  std::optional<T> result;
  std::exception_ptr error;
  // On failure the value argument is ignored and only the exception is kept.
  asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result.emplace(std::move(value));
  });
  io.run();
  if (error) std::rethrow_exception(error);
  // A lookup left waiting (a lock never released) ends the run unfinished.
  if (!result) throw std::logic_error("the lookup did not finish");
  return std::move(*result);
}

// Returns the message only when there is exactly one detail, so a comparison also fails when the
// error carries extra details.
std::string Detail(const BusinessException& e) {
  return e.error().details.size() == 1 ? e.error().details[0].message : "";
}

// Stored definitions by slug; records every condition asked for, and the
// logging scope it came with.
struct DefinitionSource {
  // Guards the recorded vectors and the store inside the loader, because the concurrency test runs
  // the loader on four threads.
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<std::string> scopes;
  std::unordered_map<std::string, Definition> stored;
  // When set, each load throws after recording its request, so asked also counts failed attempts.
  bool fail = false;

  // Stores a new object even for a slug already present, so a cached old pointer differs from the
  // fresh one by identity and name.
  void Store(const std::string& slug, const Uuid& id, std::string name = "") {
    auto definition = std::make_shared<EntityDefinition>();
    definition->id = id;
    definition->slug = slug;
    definition->name = std::move(name);
    stored[slug] = definition;
  }

  // Expects a single-slug equality condition. An empty vector is the loader's way of saying not
  // found, and a scope counts as scoped only when it carries RequestId.
  EntityDefinitionCache::Loader Loader() {
    return [this](Filter condition, logging::LogScope scope)
               -> asio::awaitable<std::vector<Definition>> {
      // Yield so that concurrent callers really overlap with the load.
      co_await asio::post(co_await asio::this_coro::executor,
                          asio::use_awaitable);
      std::lock_guard guard(mutex);
      EXPECT_EQ(condition.field, "slug");
      const std::string slug = std::get<std::string>(condition.value);
      asked.push_back(slug);
      const logging::Value* id = scope.Find("RequestId");
      scopes.push_back(id == nullptr ? "" : "scoped");
      if (fail) throw std::runtime_error("database down");
      const auto found = stored.find(slug);
      if (found == stored.end()) co_return std::vector<Definition>{};
      co_return std::vector<Definition>{found->second};
    };
  }
};

// The cache reads time only through this callback, so tests move time by assigning now.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  CacheClock Clock() {
    return [this] { return now; };
  }
};

// Three distinct ids built from fixed inputs, so each run compares the same values.
const Uuid kFirst = Uuid::MakeV7(1, {1});
const Uuid kSecond = Uuid::MakeV7(2, {2});
const Uuid kThird = Uuid::MakeV7(3, {3});

// Thirty-two coroutines all miss the same slug at once. A single recorded request shows that one
// load served every waiter.
TEST(EntityDefinitionCacheTest, ConcurrentMissesOfOneKeyLoadOnce) {
  DefinitionSource source;
  source.Store("person", kFirst);
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60));
  asio::io_context io;
  constexpr int kCallers = 32;
  std::atomic<int> answered = 0;
  for (int i = 0; i < kCallers; ++i) {
    async::SpawnWith(
        io.get_executor(),
        [&cache, &answered]() -> asio::awaitable<void> {
          std::vector<std::string> slugs(1, "person");
          std::vector<Definition> got = co_await cache.GetBySlugsAsync(
              std::move(slugs), logging::LogScope());
          EXPECT_EQ(got.at(0)->id, kFirst);
          answered.fetch_add(1);
        },
        [](std::exception_ptr) { ADD_FAILURE() << "lookup failed"; });
  }
  std::vector<std::thread> threads;
  // Running io on four threads makes the callers truly concurrent rather than merely interleaved.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(answered.load(), kCallers);
  EXPECT_EQ(source.asked.size(), 1u);
}

TEST(EntityDefinitionCacheTest, EntriesExpireAfterTheLifetime) {
  DefinitionSource source;
  source.Store("person", kFirst, "old");
  FakeClock clock;
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60),
                              clock.Clock());
  const Definition first =
      Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())).at(0);
  source.Store("person", kFirst, "new");
  // At 59 s the entry is still within its 60 s lifetime, so the same pointer comes back without a
  // load.
  clock.now += std::chrono::seconds(59);
  EXPECT_EQ(Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())).at(0),
            first);
  EXPECT_EQ(source.asked.size(), 1u);
  // At 61 s in total the lifetime has passed, so a second load runs and picks up the new name.
  clock.now += std::chrono::seconds(2);
  EXPECT_EQ(
      Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())).at(0)->name,
      "new");
  EXPECT_EQ(source.asked.size(), 2u);
}

// Lookup is case-sensitive, so Person is unknown. The later lookup of person must still finish. A
// lock left held would keep it waiting, and Await would throw logic_error.
TEST(EntityDefinitionCacheTest, UnknownSlugRaisesAndFreesTheLock) {
  DefinitionSource source;
  source.Store("person", kFirst);
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60));
  try {
    Await(cache.GetBySlugsAsync({"Person"}, logging::LogScope()));
    ADD_FAILURE() << "no error";
  } catch (const BusinessException& e) {
    EXPECT_EQ(e.error().code, 1000);
    EXPECT_EQ(Detail(e), "NotFound. EntityDefinition not found.");
  }
  EXPECT_EQ(
      Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())).at(0)->id,
      kFirst);
}

// The loader's own error reaches the caller unchanged, not as a BusinessException. Nothing is
// stored, so the retry loads again and asked ends with two entries.
TEST(EntityDefinitionCacheTest, LoaderFailureCachesNothing) {
  DefinitionSource source;
  source.Store("person", kFirst);
  source.fail = true;
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60));
  EXPECT_THROW(Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())),
               std::runtime_error);
  source.fail = false;
  EXPECT_EQ(
      Await(cache.GetBySlugsAsync({"person"}, logging::LogScope())).at(0)->id,
      kFirst);
  EXPECT_EQ(source.asked.size(), 2u);
}

// b is cached first without a scope. The later request for c, b, a loads only c and then a, in
// request order, and with the caller's scope. The answers still follow the requested order.
TEST(EntityDefinitionCacheTest, MissingKeysLoadInOrderAndKeepTheCallersScope) {
  DefinitionSource source;
  source.Store("a", kFirst);
  source.Store("b", kSecond);
  source.Store("c", kThird);
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60));
  Await(cache.GetBySlugsAsync({"b"}, logging::LogScope()));
  const logging::LogScope scope =
      logging::LogScope().With("RequestId", logging::Value(std::string("r1")));
  const std::vector<Definition> got =
      Await(cache.GetBySlugsAsync({"c", "b", "a"}, scope));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]->id, kThird);
  EXPECT_EQ(got[1]->id, kSecond);
  EXPECT_EQ(got[2]->id, kFirst);
  EXPECT_EQ(source.asked, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(source.scopes, (std::vector<std::string>{"", "scoped", "scoped"}));
  // An empty slug list answers an empty vector.
  EXPECT_TRUE(Await(cache.GetBySlugsAsync({}, scope)).empty());
}

// Loading new under the same id must drop the cached entry for old. Otherwise old would be served
// within its lifetime instead of raising.
TEST(EntityDefinitionCacheTest, RenamedDefinitionLeavesItsOldSlugAbsent) {
  DefinitionSource source;
  source.Store("old", kFirst);
  EntityDefinitionCache cache(source.Loader(), std::chrono::seconds(60));
  Await(cache.GetBySlugsAsync({"old"}, logging::LogScope()));
  source.stored.clear();
  source.Store("new", kFirst);
  Await(cache.GetBySlugsAsync({"new"}, logging::LogScope()));
  EXPECT_THROW(Await(cache.GetBySlugsAsync({"old"}, logging::LogScope())),
               BusinessException);
}

// Both caches check their loader in the constructor, so an empty function fails at construction
// rather than at the first lookup.
TEST(CacheTest, EmptyLoaderIsRefused) {
  EXPECT_THROW(EntityDefinitionCache(EntityDefinitionCache::Loader(),
                                     std::chrono::seconds(60)),
               std::invalid_argument);
  EXPECT_THROW(SchemaCache(SchemaCache::Loader(), std::chrono::seconds(60)),
               std::invalid_argument);
}

// Stored schemas; answers "id" and "definitionId" conditions.
struct SchemaSource {
  // No lock here, since the schema tests run the loader on one thread.
  std::vector<Schema> stored;
  std::vector<std::string> asked;
  bool fail = false;

  SchemaCache::Loader Loader() {
    return [this](Filter condition,
                  logging::LogScope) -> asio::awaitable<std::vector<Schema>> {
      asked.push_back(condition.field);
      if (fail) throw std::runtime_error("database down");
      std::vector<Schema> found;
      for (const Schema& schema : stored) {
        // id conditions carry a Uuid and definitionId conditions carry a string. If the cache sent
        // the other alternative, std::get would throw bad_variant_access.
        if (condition.field == "id"
                ? std::get<Uuid>(condition.value) == schema.id
                : std::get<std::string>(condition.value) ==
                      schema.definition_id) {
          found.push_back(schema);
        }
      }
      co_return found;
    };
  }
  // The uri becomes definition_id, and definition_version stays empty.
  void Store(const Uuid& id, std::string uri) {
    Schema& schema = stored.emplace_back();
    schema.id = id;
    schema.definition_id = std::move(uri);
  }
};

TEST(SchemaCacheTest, DefinitionIdLoadMakesTheIdAHitAndKeepsTheFirstForm) {
  SchemaSource source;
  source.Store(kFirst, "https://example.com/person");
  SchemaCache cache(source.Loader(), std::chrono::seconds(60));
  const auto by_uri = Await(cache.GetByDefinitionIdsAsync(
      {"https://example.com/person"}, logging::LogScope()));
  ASSERT_EQ(by_uri.size(), 1u);
  EXPECT_EQ(by_uri[0]->id, kFirst);
  // Changing the stored copy shows whether the id lookup below reaches the loader or the cached
  // object.
  source.stored[0].definition_version = "changed";
  const auto by_id = Await(cache.GetByIdsAsync({kFirst}, logging::LogScope()));
  EXPECT_EQ(by_id.at(0), by_uri[0]);
  EXPECT_EQ(by_id.at(0)->definition_version, "");
  // The id lookup was a hit on the entry filed by the definitionId load, so only one request was
  // recorded.
  EXPECT_EQ(source.asked, (std::vector<std::string>{"definitionId"}));
  // A text not in canonical form never hits the text entry.
  EXPECT_THROW(Await(cache.GetByDefinitionIdsAsync(
                   {"HTTPS://example.com/person"}, logging::LogScope())),
               BusinessException);
  // The uppercase text reaches the loader, which compares exactly and finds nothing, so the count
  // becomes two.
  EXPECT_EQ(source.asked.size(), 2u);
}

TEST(SchemaCacheTest, NotFoundAndFailuresCacheNothing) {
  SchemaSource source;
  SchemaCache cache(source.Loader(), std::chrono::seconds(60));
  try {
    Await(cache.GetByIdsAsync({kFirst}, logging::LogScope()));
    ADD_FAILURE() << "no error";
  } catch (const BusinessException& e) {
    EXPECT_EQ(Detail(e), "NotFound. schemas not found.");
  }
  source.fail = true;
  EXPECT_THROW(Await(cache.GetByIdsAsync({kFirst}, logging::LogScope())),
               std::runtime_error);
  source.fail = false;
  source.Store(kFirst, "https://example.com/a");
  EXPECT_EQ(Await(cache.GetByIdsAsync({kFirst}, logging::LogScope())).at(0)->id,
            kFirst);
  // Not-found, failure and success each reached the loader, which shows that neither the empty
  // answer nor the error was cached.
  EXPECT_EQ(source.asked.size(), 3u);
}

}  // namespace
}  // namespace quorvex::application::cache
