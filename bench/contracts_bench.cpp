// The JSON contracts beside the JSON core on the same bytes: reading a
// 100-entity create body (contracts: parse and bind to the command; core:
// parse to a value) and writing a 100-entity get response (contracts: from
// the response record; core: from a value holding the same document).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "api/contracts/entity_instance_contracts.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/memory/allocator.hpp"

namespace {

namespace contracts = quorvex::api::contracts;
namespace json = quorvex::json;
using quorvex::application::entity_instance::commands::create_entity_instances::
    CreateEntityInstancesCommand;
using quorvex::application::entity_instance::queries::get_entity_instances::
    GetEntityInstancesResponse;

// Both generated documents hold this many entities, so the read and write benchmarks work on
// bodies of matching size.
constexpr int kEntities = 100;

// A master-data payload of about 400 bytes: texts (one non-ASCII, one with
// escapes), numbers, a boolean, a null, a nested object and arrays.
std::string Payload(std::mt19937& random, int index) {
  // Each draw lies in 0 to 999999; the score joins two draws, the second taken mod 100, so draws
  // 123456 and 789 give "123456.89".
  std::uniform_int_distribution<int> digit(0, 999999);
  return "{\"code\":\"C-" + std::to_string(index) +
         "\",\"name\":\"Customer n\\u00b0" + std::to_string(index) +
         " \\\"quoted\\\"\",\"city\":\"Z\xc3\xbcrich\",\"active\":" +
         (index % 2 ? "true" : "false") +
         ",\"score\":" + std::to_string(digit(random)) + "." +
         std::to_string(digit(random) % 100) +
         ",\"note\":null,\"address\":{\"street\":\"Main " +
         std::to_string(digit(random)) + "\",\"zip\":\"" +
         std::to_string(digit(random)) +
         "\",\"lines\":[\"a\\nb\",\"tab\\there\"]},"
         "\"tags\":[\"t0\",\"t1\",\"t2\"],\"values\":[1,2,3,-4,5.25,6e2,0]}";
}

// The salt fills the first four digits of the last group and the index the other eight, so Id(3,
// 1) ends in "000100000003"; salt 1 makes ids and salt 2 versions, keeping them apart for the same
// index. The 40-byte buffer holds the 36 characters plus the terminator while the salt fits four
// digits and the index eight.
std::string Id(int index, int salt) {
  char text[40];
  std::snprintf(text, sizeof text, "018f3a2c-7b1e-7c3d-9a4b-%04d%08d", salt,
                index);
  return text;
}

const std::string& CreateBody() {
  // Built once on first use from a fixed seed, so every run and every iteration reads identical
  // bytes and building them stays out of the timing.
  static const std::string body = [] {
    std::mt19937 random(42);
    std::string text = "{\"entities\":[";
    for (int i = 0; i < kEntities; ++i) {
      // Every entity but the first is preceded by a comma.
      if (i) text += ',';
      text += "{\"id\":\"" + Id(i, 1) + "\",\"version\":\"" + Id(i, 2) +
              "\",\"payload\":" + Payload(random, i) + "}";
    }
    return text + "]}";
  }();
  return body;
}

const GetEntityInstancesResponse& GetResponse() {
  // Built once with its own fixed seed, like the create body, so the write benchmarks format the
  // same record on each iteration.
  static const GetEntityInstancesResponse response = [] {
    std::mt19937 random(7);
    GetEntityInstancesResponse result;
    result.success = true;
    // One fixed instant, cut to microseconds; item i is created i * 1234 microseconds after it, so
    // item 2 is 2468 microseconds later.
    const auto created =
        std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::time_point(std::chrono::hours(493000)));
    for (int i = 0; i < kEntities; ++i) {
      quorvex::application::entity_instance::models::ResponseEntityDto item;
      item.id = *quorvex::Uuid::ParseStrict(Id(i, 1));
      item.version = *quorvex::Uuid::ParseStrict(Id(i, 2));
      item.payload = json::Parse(Payload(random, i));
      item.created_at = created + std::chrono::microseconds(i * 1234);
      // Only odd items get an update time, i seconds after creation, so the response mixes items
      // with and without one.
      if (i % 2) item.updated_at = created + std::chrono::seconds(i);
      result.entities.push_back(std::move(item));
    }
    // Query and meta are read through the contracts themselves, so they hold values the contracts
    // accept; the cursor's next names entity 99's id and prev entity 0's.
    result.query = contracts::Read<quorvex::shared::models::Query>(
        R"({"filter":{"field":"code","operator":"contains","value":"C-"}})");
    result.meta = contracts::Read<quorvex::shared::models::MetaResponse>(
        R"({"pagination":{"cursor":{"current":null,"next":")" + Id(99, 1) +
        R"(","prev":")" + Id(0, 1) +
        R"("},"limit":100,"direction":"next"},"orderBy":[{"field":"id"}]})");
    return result;
  }();
  return response;
}

void BM_ReadCreateBody_Contracts(benchmark::State& state) {
  const std::string& body = CreateBody();
  for (auto _ : state) {
    // The contracts side pays for parsing and for binding to the command; the core side below only
    // parses.
    auto command = contracts::Read<CreateEntityInstancesCommand>(body);
    benchmark::DoNotOptimize(command);
  }
  // Throughput is reported as input bytes: the body size times the iteration count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

void BM_ReadCreateBody_JsonCore(benchmark::State& state) {
  const std::string& body = CreateBody();
  for (auto _ : state) {
    json::Value value = json::Parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}

void BM_WriteGetResponse_Contracts(benchmark::State& state) {
  const GetEntityInstancesResponse& response = GetResponse();
  // Bytes are summed from each output's length, so throughput is reported in written bytes.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = contracts::Write(response);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WriteGetResponse_JsonCore(benchmark::State& state) {
  // The same document as a value: the core writes exactly the same bytes.
  const json::Value value = json::Parse(contracts::Write(GetResponse()));
  if (json::Write(value) != contracts::Write(GetResponse())) {
    state.SkipWithError("the core does not write the same bytes");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::Write(value);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// All four report in microseconds.
BENCHMARK(BM_ReadCreateBody_Contracts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCreateBody_JsonCore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteGetResponse_Contracts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteGetResponse_JsonCore)->Unit(benchmark::kMicrosecond);

}  // namespace

// Measured the way the service runs: with its allocator tuning.
int main(int argc, char** argv) {
  // Runs before the benchmarks, and so before the lazily built documents are made, so every
  // allocation is done under the service's tuning.
  quorvex::memory::TuneAllocatorForServer();
  benchmark::Initialize(&argc, argv);
  // Any argument the library does not recognise ends the run with status 1 before a benchmark
  // starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
