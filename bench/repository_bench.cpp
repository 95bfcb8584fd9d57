// Entity-instance repository throughput against the PostgreSQL server of
// VELMORA_TEST_PG (a throwaway database is made, migrated and dropped):
// creates of 1, 10 and 100 instances with two keys per batch, and filtered
// reads. Counters: rows_per_second (rows stored or read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "infrastructure/testing/repository_environment.hpp"
#include "platform/json/reader.hpp"

namespace {

namespace repositories = quorvex::infrastructure::repositories;
namespace entities = quorvex::domains::entities;
namespace domain = quorvex::shared::domains::entities;
using quorvex::Uuid;
using quorvex::domains::repositories::Database;

// `sequence` counts rows from both benchmarks, so rows made by BM_CreateInstances count toward
// this read set.
constexpr int kStoredForReads = 10000;
constexpr int kQtyGroups = 100;  // every qty value is shared by 100 rows

// Holds one schema and one definition with keys Code and Qty, made once in main and shared by
// every benchmark through `fixture`.
struct Fixture {
  repositories::testing::RepositoryEnvironment env;
  std::shared_ptr<const entities::EntityDefinition> definition;
  long sequence = 0;

  Fixture() {
    auto schema = std::make_shared<entities::Schema>();
    schema->id = Uuid::NewV7();
    schema->definition_id = "https://example.com/schemas/bench";
    schema->definition_version = "1";
    schema->definition = quorvex::json::Parse(R"({"type": "object",
      "properties": {"code": {"type": "string"}, "qty": {"type": "integer"},
      "name": {"type": "string"}}})");
    env.runner.Await(env.schemas.CreateSchemasAsync(
        std::span<entities::Schema>(schema.get(), 1)));
    auto d = std::make_shared<entities::EntityDefinition>();
    d->id = Uuid::NewV7();
    d->name = "bench";
    d->slug = "bench";
    d->keys = {{"Code", {"$.code"}, true}, {"Qty", {"$.qty"}, false}};
    d->set_schema(schema);
    // The copy carries the same schema pointer, because the copy constructor copies the schema.
    const std::vector<entities::EntityDefinition> batch = {*d};
    env.runner.Await(
        env.definitions.CreateEntityDefinitionsWithTablesAsync(batch));
    definition = d;
  }

  // `sequence` persists across calls, so codes never repeat within a run. For example, n = 12345
  // gives code "C12345", qty 45 and fresh v7 ids.
  std::vector<entities::EntityInstance> Batch(int size) {
    std::vector<entities::EntityInstance> batch;
    batch.reserve(size);
    for (int i = 0; i < size; ++i) {
      entities::EntityInstance instance;
      instance.id = Uuid::NewV7();
      instance.version = Uuid::NewV7();
      instance.entity_definition = definition;
      const long n = sequence++;
      instance.payload = quorvex::json::Parse(
          R"({"code": "C)" + std::to_string(n) + R"(", "qty": )" +
          std::to_string(n % kQtyGroups) +
          R"(, "name": "a name of some length for entity number )" +
          std::to_string(n) + R"("})");
      batch.push_back(std::move(instance));
    }
    return batch;
  }
};

// Points at main's Fixture only while the benchmarks run.
Fixture* fixture = nullptr;

void BM_CreateInstances(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  long rows = 0;
  for (auto _ : state) {
    // Building the batch is excluded from timing. Only the store call is measured, and `rows` adds
    // the number of instances it returns.
    state.PauseTiming();
    const std::vector<entities::EntityInstance> batch = fixture->Batch(size);
    state.ResumeTiming();
    rows += static_cast<long>(
        fixture->env.runner
            .Await(fixture->env.instances.CreateEntityInstancesAsync(batch))
            .size());
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateInstances)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

// Maps the filter fields "code" and "qty" to the key columns of Code and Qty.
const domain::FieldType kFields[] = {
    {"code", "key_code_code", domain::PropertyType::kString, false},
    {"qty", "key_qty_qty", domain::PropertyType::kInteger, false},
};

// range(0) 0: one row by its unique code; 1: a page of 100 rows sharing a
// qty value.
void BM_GetFiltered(benchmark::State& state) {
  // This runs before the timed loop, adding rows in batches of 500 until at least 10000 exist. For
  // example, a sequence of 7777 ends at 10277.
  while (fixture->sequence < kStoredForReads) {
    const auto batch = fixture->Batch(500);
    fixture->env.runner.Await(
        fixture->env.instances.CreateEntityInstancesAsync(batch));
  }
  const bool page = state.range(0) == 1;
  long rows = 0;
  long n = 0;
  for (auto _ : state) {
    domain::Filter filter;
    filter.field = page ? "qty" : "code";
    // Codes step by 7919 modulo 10000: n = 1 gives "C7919" and n = 2 gives "C5838". Every such
    // code exists, since rows 0..9999 are stored. The qty value is passed as a string.
    filter.value = page ? quorvex::json::Value(std::to_string(n % kQtyGroups))
                        : quorvex::json::Value(
                              "C" + std::to_string(n * 7919 % kStoredForReads));
    ++n;
    domain::Get get(std::move(filter));
    // A page holds 100 rows, the size of one qty group.
    get.meta =
        domain::Meta{domain::Pagination{100, domain::PaginationDirection::kNext,
                                        std::nullopt},
                     std::nullopt};
    get.SetFiltersType(kFields);
    rows +=
        static_cast<long>(fixture->env.runner
                              .Await(fixture->env.instances.GetAsync(
                                  get, fixture->definition, Database::kMain))
                              .size());
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetFiltered)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the run with status 1 before any database work.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // The Fixture lives only inside the try block. A failure during setup or during a benchmark is
    // printed and returns 1 without calling Shutdown.
    Fixture environment;
    fixture = &environment;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "repository_bench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
