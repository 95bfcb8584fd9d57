// Parse + write of our JSON value type beside Boost.JSON's own DOM round trip
// on the same bytes: one 1 MB mixed document and many 1 KB payloads.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/memory/allocator.hpp"

namespace {

// A master-data style record: strings (some non-ASCII and escaped), numbers
// of several shapes, booleans, nulls, a nested object and an array.
std::string Record(std::mt19937& random, int index) {
  // Each draw lies in 0 to 999999.
  std::uniform_int_distribution<int> digit(0, 999999);
  // The id suffix is 100000000000 plus the index, so index 7 gives "100000000007"; "big" is 1.5
  // times ten to the index mod 300, at most 1.5e299, within double range.
  std::string r = "{\"id\":\"018f3a2c-7b1e-7c3d-9a4b-" +
                  std::to_string(100000000000 + index) +
                  "\",\"name\":\"Customer n\\u00b0" + std::to_string(index) +
                  " \\\"quoted\\\"\",\"city\":\"Z\xc3\xbcrich\",\"active\":" +
                  (index % 2 ? "true" : "false") +
                  ",\"score\":" + std::to_string(digit(random)) + "." +
                  std::to_string(digit(random) % 100) + ",\"big\":1.5e" +
                  std::to_string(index % 300) +
                  ",\"note\":null,\"address\":{\"street\":\"Main " +
                  std::to_string(digit(random)) + "\",\"zip\":\"" +
                  std::to_string(digit(random)) +
                  "\",\"lines\":[\"a\\nb\",\"tab\\there\"]},\"tags\":[";
  // Five tags, tag0 to tag4, with a comma before all but the first.
  for (int t = 0; t < 5; ++t)
    r += (t ? ",\"tag" : "\"tag") + std::to_string(t) + "\"";
  r += "],\"values\":[1,2,3,-4,5.25,6e2,0]}";
  return r;
}

std::string LargeDocument() {
  std::mt19937 random(42);
  std::string doc = "[";
  // The loop tests the size before each record, so the array ends at the first record that takes
  // it to 1 MB or beyond.
  for (int i = 0; doc.size() < 1024 * 1024; ++i) {
    if (i) doc += ',';
    doc += Record(random, i);
  }
  doc += "]";
  return doc;
}

// Each of the 1000 payloads gains records until it reaches 1000 bytes; record indexes are i * 10 +
// k.
std::vector<std::string> SmallPayloads() {
  std::mt19937 random(7);
  std::vector<std::string> payloads;
  for (int i = 0; i < 1000; ++i) {
    std::string doc = "{\"items\":[";
    for (int k = 0; doc.size() < 1000; ++k) {
      if (k) doc += ',';
      doc += Record(random, i * 10 + k);
    }
    payloads.push_back(doc + "]}");
  }
  return payloads;
}

// Parses and writes each document in turn; throughput counts input bytes, the same measure
// BoostDom uses.
void Ours(benchmark::State& state, const std::vector<std::string>& docs) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& doc : docs) {
      std::string out = quorvex::json::Write(quorvex::json::Parse(doc));
      benchmark::DoNotOptimize(out.data());
      bytes += doc.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BoostDom(benchmark::State& state, const std::vector<std::string>& docs) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& doc : docs) {
      // Boost.JSON's own DOM round trip: parse to a value, then serialize it.
      std::string out = boost::json::serialize(boost::json::parse(doc));
      benchmark::DoNotOptimize(out.data());
      bytes += doc.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Built once on first use and shared by the benchmarks that follow, so generation stays out of the
// timing.
const std::vector<std::string>& Large() {
  static const std::vector<std::string> docs{LargeDocument()};
  return docs;
}
const std::vector<std::string>& Small() {
  static const std::vector<std::string> docs = SmallPayloads();
  return docs;
}

void BM_Ours_1MB(benchmark::State& s) { Ours(s, Large()); }
void BM_BoostDom_1MB(benchmark::State& s) { BoostDom(s, Large()); }
void BM_Ours_1KBx1000(benchmark::State& s) { Ours(s, Small()); }
void BM_BoostDom_1KBx1000(benchmark::State& s) { BoostDom(s, Small()); }

BENCHMARK(BM_Ours_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostDom_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_1KBx1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostDom_1KBx1000)->Unit(benchmark::kMillisecond);

}  // namespace

// The service tunes its allocator at start; measure the reader and writer
// the way the service runs them.
int main(int argc, char** argv) {
  // Runs before any document is built, so all allocations use the tuned allocator.
  quorvex::memory::TuneAllocatorForServer();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
