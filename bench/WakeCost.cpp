// What a thread pays on this machine to fall asleep and wake again, doing nothing
// else: the floor under every wake of the playing app's threads. On a virtual
// machine each wake also brings an idle processor back, which the woken thread pays.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace {

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// state.range(0): the sleep in milliseconds. The time is the thread's own CPU
// time across the sleep: going to sleep, and being brought back.
void wakeFromSleep(benchmark::State& state) {
  const auto pause = std::chrono::milliseconds(state.range(0));
  double total = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    std::this_thread::sleep_for(pause);
    const double spent = threadSeconds() - start;
    state.SetIterationTime(spent);
    total += spent;
  }
  // What waking at this rate costs alone, in % of one core.
  state.counters["core_percent"] =
      total / double(state.iterations()) / (double(state.range(0)) / 1000) * 100;
}
// 50 ms: the main thread's frames; 26 ms: the sound server's requests to the audio thread.
BENCHMARK(wakeFromSleep)
    ->Arg(50)
    ->Arg(26)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
