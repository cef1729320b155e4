// rate_converter_bench: what converting the drum machine's 44 100 Hz stream
// costs the JACK client's and the plug-in's real-time threads, as the share of
// one core that converting one second of output in real time takes
// ("core_share", seconds of work a second of output: 559us is 0.056 %).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/audio/RateConverter.h"

namespace {

// A loop of the stream's 16-bit samples, read as the JACK client reads its ring.
struct Loop {
  std::vector<std::int16_t> samples;
  std::size_t at = 0;
};

void readLoop(void* user, float* out, std::size_t count) {
  auto* loop = static_cast<Loop*>(user);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = float(loop->samples[loop->at]) / 32768.0f;
    if (++loop->at == loop->samples.size()) loop->at = 0;
  }
}

// Arguments: the output rate, and the period in frames.
void BM_Convert(benchmark::State& state) {
  const double rate = double(state.range(0));
  const auto period = std::size_t(state.range(1));
  Loop loop;
  loop.samples.resize(5 * 2205);
  for (std::size_t i = 0; i < loop.samples.size(); ++i)
    loop.samples[i] = std::int16_t(20000 * std::sin(double(i) * 0.05) * std::exp(-double(i % 2205) / 400.0));
  RateConverter converter(44100, rate, &readLoop, &loop);
  std::vector<float> out(period);
  std::size_t frames = 0;
  for (auto _ : state) {
    converter.produce(out.data(), period);
    benchmark::DoNotOptimize(out.data());
    frames += period;
  }
  // Seconds of output made per second of work: its inverse is the share of a core.
  state.counters["core_share"] =
      benchmark::Counter(double(frames) / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Convert)->Args({48000, 256})->Args({48000, 1024})->Args({96000, 1024})->Args({32000, 1024});
BENCHMARK_MAIN();
