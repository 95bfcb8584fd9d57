// Coverage feedback for libFuzzer from g++'s -fsanitize-coverage=trace-pc:
// every instrumented basic block calls __sanitizer_cov_trace_pc, which counts
// the edge from the previous block into a map that libFuzzer reads as extra
// feature counters (it clears the map before each input). Compiled without
// coverage itself; single-threaded targets only need one previous block.
//
// g++'s trace-cmp also reports comparisons of floating-point values, for
// which libFuzzer has no hooks: those reports are dropped here.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kEdges = 1 << 16;

__attribute__((section("__libfuzzer_extra_counters")))
std::uint8_t edges[kEdges];
std::uintptr_t previous = 0;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  std::uintptr_t block =
      reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  block = (block >> 4) ^ (block << 8);
  ++edges[(block ^ previous) & (kEdges - 1)];
  previous = block >> 1;
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
