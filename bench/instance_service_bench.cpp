// Entity-instance service throughput against the PostgreSQL server of
// VELMORA_TEST_PG (a throwaway database is made, migrated and dropped), beside
// the bare repository on the same rows and the bare evaluator on the same
// payloads:
//   BM_ServiceCreate/N, BM_RepositoryCreate/N: creates of N instances per call;
//   BM_ServiceGet/K, BM_RepositoryGet/K: K 0 reads one row by its unique code,
//     K 1 a page of 100 rows sharing a qty value;
//   BM_ServiceOwnCost/N/I: the service's preparation and validation alone (a
//     repository that stores nothing), ids generated (I 0) or given (I 1),
//     to set beside
//   BM_EvaluatorDetailed and BM_EvaluatorFlag: the compiled schema alone.
// Counter: instances_per_second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "application/cache/entity_definition_cache.hpp"
#include "application/cache/schema_cache.hpp"
#include "application/services/compiled_schemas.hpp"
#include "application/services/entity_instance_fields.hpp"
#include "application/services/entity_instance_service.hpp"
#include "infrastructure/testing/repository_environment.hpp"
#include "jsonschema/schema.hpp"
#include "platform/json/reader.hpp"

namespace {

namespace repositories = quorvex::infrastructure::repositories;
namespace entities = quorvex::domains::entities;
namespace domain = quorvex::shared::domains::entities;
namespace services = quorvex::application::services;
namespace cache = quorvex::application::cache;
using boost::asio::awaitable;
using quorvex::Uuid;

constexpr int kStoredForReads = 10000;
// Payload takes qty as the sequence number mod this value, and ReadQuery filters qty with values
// of the same form.
constexpr int kQtyGroups = 100;  // every qty value is shared by 100 rows

// The "$id" equals the definition id the fixture sets, and every payload from Fixture::Payload
// satisfies it: a non-empty code, a qty of at least 0 and a name shorter than 200 characters.
constexpr char kSchema[] = R"({"$id": "https://example.com/schemas/bench",
  "type": "object", "required": ["code", "qty"],
  "properties": {"code": {"type": "string", "minLength": 1},
  "qty": {"type": "integer", "minimum": 0},
  "name": {"type": "string", "maxLength": 200}}})";

// Stores nothing: what remains of a create is the service's own work.
class NullRepository final
    : public quorvex::domains::repositories::IEntityInstanceRepository {
 public:
  // Each method returns an empty vector, so callers get no stored instances back;
  // BM_ServiceOwnCost therefore counts its requested size, not the result.
  awaitable<std::vector<entities::EntityInstance>> CreateEntityInstancesAsync(
      std::span<const entities::EntityInstance>) override {
    co_return std::vector<entities::EntityInstance>{};
  }
  awaitable<std::vector<entities::EntityInstance>> UpdateEntityInstancesAsync(
      std::span<const entities::EntityInstance>) override {
    co_return std::vector<entities::EntityInstance>{};
  }
  awaitable<std::vector<entities::EntityInstance>> GetAsync(
      const domain::Get&, std::shared_ptr<const entities::EntityDefinition>,
      quorvex::domains::repositories::Database) override {
    co_return std::vector<entities::EntityInstance>{};
  }
};

// Member order matters: env, the caches, compiled and null_repository are declared before the two
// services, which are constructed with references to them.
struct Fixture {
  repositories::testing::RepositoryEnvironment env;
  std::shared_ptr<entities::Schema> schema;
  std::shared_ptr<entities::EntityDefinition> definition;
  // Every payload takes the next number, whichever benchmark asks for it, so no two payloads share
  // a code.
  long sequence = 0;
  // The loader ignores its filter and returns the single schema, entries living 60 seconds; it
  // dereferences `schema` only when called, so it relies on the constructor body having set it.
  cache::SchemaCache schemas{[this](domain::Filter, quorvex::logging::LogScope)
                                 -> awaitable<std::vector<entities::Schema>> {
                               co_return std::vector<entities::Schema>{*schema};
                             },
                             std::chrono::seconds(60)};
  // Likewise returns only the fixture's definition, with entries kept for 24 hours.
  cache::EntityDefinitionCache definitions{
      [this](domain::Filter, quorvex::logging::LogScope)
          -> awaitable<std::vector<cache::EntityDefinitionCache::Definition>> {
        co_return std::vector<cache::EntityDefinitionCache::Definition>{
            definition};
      },
      std::chrono::hours(24)};
  services::CompiledSchemas compiled;
  NullRepository null_repository;
  services::EntityInstanceService service{env.instances, definitions, schemas,
                                          quorvex::logging::Logger(), compiled};
  services::EntityInstanceService own_cost{null_repository, definitions,
                                           schemas, quorvex::logging::Logger(),
                                           compiled};

  // Stores the schema first, then the definition that points at it, together with its tables, so
  // both exist before any benchmark runs.
  Fixture() {
    schema = std::make_shared<entities::Schema>();
    schema->id = Uuid::NewV7();
    schema->definition_id = "https://example.com/schemas/bench";
    schema->definition_version = "1";
    schema->definition = quorvex::json::Parse(kSchema);
    env.runner.Await(env.schemas.CreateSchemasAsync(
        std::span<entities::Schema>(schema.get(), 1)));
    definition = std::make_shared<entities::EntityDefinition>();
    definition->id = Uuid::NewV7();
    definition->name = "bench";
    definition->slug = "bench";
    // Code on $.code carries true and Qty on $.qty false; the filters name the code and qty fields
    // that ReadQuery filters on.
    definition->keys = {{"Code", {"$.code"}, true}, {"Qty", {"$.qty"}, false}};
    definition->filters = {{"code", "$.code"}, {"qty", "$.qty"}};
    definition->set_schema(schema);
    // The repository takes a batch, so a copy is stored while the fixture keeps its shared
    // definition for Stored and BM_RepositoryGet.
    const std::vector<entities::EntityDefinition> batch = {*definition};
    env.runner.Await(
        env.definitions.CreateEntityDefinitionsWithTablesAsync(batch));
  }

  quorvex::json::Value Payload() {
    // For n 1234 the payload has code "C1234" and qty 34.
    const long n = sequence++;
    return quorvex::json::Parse(
        R"({"code": "C)" + std::to_string(n) + R"(", "qty": )" +
        std::to_string(n % kQtyGroups) +
        R"(, "name": "a name of some length for entity number )" +
        std::to_string(n) + R"("})");
  }

  // As a handler maps a request: no ids (unless `with_ids`), one definition
  // carrying the slug.
  std::vector<entities::EntityInstance> Request(int size,
                                                bool with_ids = false) {
    // Every instance shares this one definition object, on which only the slug is set.
    auto named = std::make_shared<entities::EntityDefinition>();
    named->slug = "bench";
    std::vector<entities::EntityInstance> batch(size);
    for (auto& instance : batch) {
      if (with_ids) {
        instance.id = Uuid::NewV7();
        instance.version = Uuid::NewV7();
      }
      instance.entity_definition = named;
      instance.payload = Payload();
    }
    return batch;
  }

  // As the repository receives a batch.
  std::vector<entities::EntityInstance> Stored(int size) {
    // Calls Payload for each instance, so the sequence advances by `size`; FillForReads counts on
    // this to stop.
    std::vector<entities::EntityInstance> batch(size);
    for (auto& instance : batch) {
      instance.id = Uuid::NewV7();
      instance.version = Uuid::NewV7();
      instance.entity_definition = definition;
      instance.payload = Payload();
    }
    return batch;
  }
};

// Set by main for the length of the run; the benchmark functions reach the fixture only through
// it.
Fixture* fixture = nullptr;

void Rate(benchmark::State& state, long instances) {
  // kIsRate divides the total by the elapsed time, giving instances per second.
  state.counters["instances_per_second"] = benchmark::Counter(
      static_cast<double>(instances), benchmark::Counter::kIsRate);
}

void BM_ServiceCreate(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  long count = 0;
  // Made and freed outside the timed part: a request's instances are the
  // handler's, not the service's, work.
  std::vector<entities::EntityInstance> batch;
  for (auto _ : state) {
    state.PauseTiming();
    batch = fixture->Request(size);
    state.ResumeTiming();
    // Counts the instances the service returns.
    count += static_cast<long>(
        fixture->env.runner
            .Await(fixture->service.CreateEntityInstancesAsync(batch))
            .size());
  }
  Rate(state, count);
}
// Real time is measured because most of the work is waiting on the database, which CPU time would
// miss.
BENCHMARK(BM_ServiceCreate)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

void BM_RepositoryCreate(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  long count = 0;
  std::vector<entities::EntityInstance> batch;
  for (auto _ : state) {
    state.PauseTiming();
    batch = fixture->Stored(size);
    state.ResumeTiming();
    count += static_cast<long>(
        fixture->env.runner
            .Await(fixture->env.instances.CreateEntityInstancesAsync(batch))
            .size());
  }
  Rate(state, count);
}
// Same batch sizes as BM_ServiceCreate so the two can be set side by side.
BENCHMARK(BM_RepositoryCreate)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

// range(1) 1: the request names every id and version, so no id is made.
void BM_ServiceOwnCost(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool with_ids = state.range(1) == 1;
  long count = 0;
  std::vector<entities::EntityInstance> batch;
  for (auto _ : state) {
    state.PauseTiming();
    batch = fixture->Request(size, with_ids);
    state.ResumeTiming();
    fixture->env.runner.Await(
        fixture->own_cost.CreateEntityInstancesAsync(batch));
    // The null repository returns nothing, so the requested size is counted instead of the result.
    count += size;
  }
  Rate(state, count);
}
// Every size is paired with both id modes: six runs.
BENCHMARK(BM_ServiceOwnCost)
    ->ArgsProduct({{1, 10, 100}, {0, 1}})
    ->UseRealTime();

// The evaluator alone on the same payloads: detailed mode is what the
// service's validation is held against.
void Evaluator(benchmark::State& state, bool detailed) {
  // Compiled here directly, without the service's CompiledSchemas.
  const auto compiled =
      quorvex::jsonschema::Schema::Compile(quorvex::json::Parse(kSchema));
  std::vector<quorvex::json::Value> payloads;
  // Draws 1000 payloads from the shared sequence, advancing it by 1000 without storing anything.
  for (int i = 0; i < 1000; ++i) payloads.push_back(fixture->Payload());
  long count = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the 1000 payloads by index mod their count.
    const auto& payload = payloads[i++ % payloads.size()];
    if (detailed) {
      // Evaluate builds the detailed result, Validate only the verdict.
      benchmark::DoNotOptimize(compiled.Evaluate(payload));
    } else {
      benchmark::DoNotOptimize(compiled.Validate(payload));
    }
    ++count;
  }
  Rate(state, count);
}
void BM_EvaluatorDetailed(benchmark::State& state) { Evaluator(state, true); }
void BM_EvaluatorFlag(benchmark::State& state) { Evaluator(state, false); }
BENCHMARK(BM_EvaluatorDetailed)->UseRealTime();
BENCHMARK(BM_EvaluatorFlag)->UseRealTime();

// Stores batches of 500 until the sequence reaches kStoredForReads; from 9800 it stops at 10300,
// and once reached, later calls store nothing.
void FillForReads() {
  while (fixture->sequence < kStoredForReads) {
    const auto batch = fixture->Stored(500);
    fixture->env.runner.Await(
        fixture->env.instances.CreateEntityInstancesAsync(batch));
  }
}

// A page read filters qty by the string of n mod 100, so n 250 gives "50"; a code read picks code
// n * 7919 mod kStoredForReads, so n 3 gives "C3757". Both ask for 100 rows in the next direction
// with no cursor.
domain::Get ReadQuery(bool page, long n) {
  domain::Filter filter;
  filter.field = page ? "qty" : "code";
  filter.value = page ? quorvex::json::Value(std::to_string(n % kQtyGroups))
                      : quorvex::json::Value(
                            "C" + std::to_string(n * 7919 % kStoredForReads));
  domain::Get get(std::move(filter));
  get.meta = domain::Meta{
      domain::Pagination{100, domain::PaginationDirection::kNext, std::nullopt},
      std::nullopt};
  return get;
}

void BM_ServiceGet(benchmark::State& state) {
  // Filling happens before the timed loop, so its cost is not measured.
  FillForReads();
  const bool page = state.range(0) == 1;
  long count = 0;
  long n = 0;
  for (auto _ : state) {
    domain::Get get = ReadQuery(page, n++);
    // The service is given the slug, not the definition.
    count += static_cast<long>(
        fixture->env.runner.Await(fixture->service.GetAsync(get, "bench"))
            .size());
  }
  Rate(state, count);
}
BENCHMARK(BM_ServiceGet)->Arg(0)->Arg(1)->UseRealTime();

void BM_RepositoryGet(benchmark::State& state) {
  FillForReads();
  const bool page = state.range(0) == 1;
  // The bare repository needs filters with their types set, so the allowed fields are computed
  // once here and applied to each new Get.
  const std::vector<domain::FieldType> fields =
      services::EntityInstanceAllowedFields(*fixture->definition);
  long count = 0;
  long n = 0;
  for (auto _ : state) {
    domain::Get get = ReadQuery(page, n++);
    get.SetFiltersType(fields);
    count += static_cast<long>(
        fixture->env.runner
            .Await(fixture->env.instances.GetAsync(
                get, fixture->definition,
                quorvex::domains::repositories::Database::kMain))
            .size());
  }
  Rate(state, count);
}
BENCHMARK(BM_RepositoryGet)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Any exception from building the fixture or from the run is printed and ends the program with
  // status 1.
  try {
    // Lives on main's stack for the whole run; the pointer is cleared before it is destroyed.
    Fixture environment;
    fixture = &environment;
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "instance_service_bench: %s\n", e.what());
    return 1;
  }
  // Reached only when the run completed without an exception.
  benchmark::Shutdown();
  return 0;
}
