// How fast the engine renders: a busy state as the drum machine plays it, and the seven benchmark
// states offline, each against the straightforward sample-by-sample render.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ReferenceRender.h"
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "tests/support/BenchStates.h"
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

void countSamples(benchmark::State& state) {
  const double samples = double(state.iterations()) * kBlockSamples;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
}

// The same state as the drum machine renders it: the rate refresh, then a block.
void renderBusyBlocks(benchmark::State& state) {
  applyBenchmarkState();
  for (auto _ : state) {
    refreshVoiceRates();
    renderBlock();
    benchmark::DoNotOptimize(outputRing[0]);
  }
  countSamples(state);
}

// One benchmark state rendered offline; every 20 s of audio the state starts
// again, so that each run covers the same stretch of the pattern.
template <void (*renderOneBlock)(std::int16_t*)>
void renderState(benchmark::State& state) {
  const int n = int(state.range(0));
  applyBenchState(n);
  std::int16_t block[kBlockSamples];
  int blocks = 0;
  for (auto _ : state) {
    if (++blocks == 400) {
      state.PauseTiming();
      applyBenchState(n);
      blocks = 0;
      state.ResumeTiming();
    }
    renderOneBlock(block);
    benchmark::DoNotOptimize(block);
  }
  countSamples(state);
}
}  // namespace

BENCHMARK(renderBusyBlocks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(renderState<renderNextBlock>)
    ->Name("offline")
    ->DenseRange(0, kBenchStates - 1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK(renderState<renderReferenceBlock>)
    ->Name("reference")
    ->DenseRange(0, kBenchStates - 1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK_MAIN();
