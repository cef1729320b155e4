// How fast the engine renders a busy state, in samples per second and as a factor over real time.
#include <benchmark/benchmark.h>

#include "engine/DrumVoice.h"
#include "output/BlockRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {
void renderBusyBlocks(benchmark::State& state) {
  resetToStartupState();
  applyBusyState();
  for (auto _ : state) {
    refreshVoiceRates();
    renderBlock();
    benchmark::DoNotOptimize(outputRing[0]);
  }
  const double samples = double(state.iterations()) * kBlockSamples;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(renderBusyBlocks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
