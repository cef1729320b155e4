// scheduler_soak: runs the real scheduler on the audio device for minutes and counts late passes.
//
// A pass that finds five or more blocks finished came too late: the device has
// replayed a slot's old contents. This drives openOutput/pumpOutput/closeOutput
// exactly as the main loop does (pass, then a 1 ms sleep), optionally with every
// core kept busy by spinning child processes, and reports how many blocks each
// pass found and how much CPU time the scheduler took per second of audio.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "platform/panel/Panel.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

constexpr std::uint32_t kLateBlocks = 5;  // from here on a slot has been replayed
constexpr std::uint32_t kHistogramSize = 8;

// The oscilloscope is a panel control; here its cost is a pass over the samples.
volatile int scopeSink = 0;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Child processes that spin until killed; they die with this process too.
std::vector<pid_t> startLoad(int processes) {
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile double x = 1.0;
      for (;;) x = x * 1.0000001 + 1e-9;
    }
    if (pid > 0) children.push_back(pid);
  }
  return children;
}

void stopLoad(const std::vector<pid_t>& children) {
  for (pid_t pid : children) kill(pid, SIGKILL);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

}  // namespace

void PnOscilloscopeStream(PnHandle, const char*, unsigned count, const std::int16_t* samples) {
  int sum = 0;
  for (unsigned i = 0; i < count; ++i) sum += samples[i];
  scopeSink = sum;
}

void PnHighlight(PnHandle, const char*) {}

int main(int argc, char** argv) {
  double runSeconds = 600;
  int load = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      runSeconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--load") == 0)
      load = std::atoi(argv[i + 1]);
  }
  if (argc % 2 == 0 || runSeconds <= 0 || load < 0) {
    std::fprintf(stderr, "usage: scheduler_soak [--seconds S (600)] [--load PROCESSES (0)]\n");
    return 2;
  }

  resetToStartupState();
  applyBusyState();  // the heaviest render we have: every voice, the delay fed back
  const std::vector<pid_t> children = startLoad(load);  // before any thread exists

  std::uint64_t passes = 0, blocks = 0, late = 0;
  std::uint64_t histogram[kHistogramSize] = {};
  std::uint32_t mostBlocks = 0;
  double longestGapMs = 0;
  const double cpuBefore = threadCpuSeconds();
  const double processBefore = processCpuSeconds();
  openOutput();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(runSeconds);
  auto previous = start;
  for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
    longestGapMs =
        std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - previous).count());
    previous = now;
    const std::uint32_t before = renderedBlocks;
    pumpOutput();
    const std::uint32_t found = renderedBlocks - before;
    ++passes;
    blocks += found;
    ++histogram[std::min(found, kHistogramSize - 1)];
    if (found >= kLateBlocks) ++late;
    mostBlocks = std::max(mostBlocks, found);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  closeOutput();
  const double cpu = threadCpuSeconds() - cpuBefore;
  const double processCpu = processCpuSeconds() - processBefore;
  stopLoad(children);

  const double audioSeconds = double(blocks) / 20.0;
  std::printf("device: %s\n",
              outputProblem().empty() ? "sound" : ("silent: " + outputProblem()).c_str());
  std::printf("ran %.1f s with %d spinning processes on %u cores\n", runSeconds, load,
              std::thread::hardware_concurrency());
  std::printf("passes %llu, blocks %llu (%.1f s of audio)\n", (unsigned long long)passes,
              (unsigned long long)blocks, audioSeconds);
  std::printf("blocks found per pass:");
  for (std::uint32_t k = 0; k < kHistogramSize; ++k)
    std::printf(" %u%s:%llu", k, k + 1 == kHistogramSize ? "+" : "",
                (unsigned long long)histogram[k]);
  std::printf(
      "\nlate passes (>= %u blocks): %llu, most blocks in one pass: %u, longest gap between passes "
      "%.2f ms\n",
      kLateBlocks, (unsigned long long)late, mostBlocks, longestGapMs);
  std::printf("scheduler thread CPU: %.3f s, %.2f ms per second of audio\n", cpu,
              audioSeconds > 0 ? cpu / audioSeconds * 1000 : 0.0);
  std::printf("whole process CPU (with the audio thread): %.3f s, %.2f ms per second of audio\n",
              processCpu, audioSeconds > 0 ? processCpu / audioSeconds * 1000 : 0.0);
  return late == 0 ? 0 : 1;
}
