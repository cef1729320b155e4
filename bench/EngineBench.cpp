// How fast the engine renders a busy state, in samples per second and as a factor over real time.
#include <benchmark/benchmark.h>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {
// The busy state's voices and delay, with every sounding track on most steps:
// the bass drum and the snare on 20 of 32, the noise voice on 24.
void applyBenchmarkState() {
  resetToStartupState();
  applyBusyState();
  for (int s = 0; s < kSteps; ++s) {
    Sequence.steps[s][0] = s % 8 < 5 ? 1 : 0;
    Sequence.steps[s][1] = (s + 3) % 8 < 5 ? 1 : 0;
    Sequence.steps[s][2] = s % 4 != 0 ? 1 : 0;
  }
}

// The same state as the drum machine renders it: the rate refresh, then a block.
void renderBusyBlocks(benchmark::State& state) {
  applyBenchmarkState();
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
