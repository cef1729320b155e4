// Where the step clock must stand so that the steps are heard on a shared beat grid.
#include "output/BeatGrid.h"

#include <cmath>

#include "common/SampleRate.h"
#include "engine/EngineState.h"

namespace {
constexpr double kMicrosPerSecond = 1e6;
constexpr double kMicrosPerMinute = 60e6;
// A read's bound stays in use for one to two of these.
constexpr std::int64_t kOriginWindowMicros = 1'000'000;
// The rate is measured once the tightest reads span this many windows, and
// trusted only this close to the nominal one: a count that jumped (a lost
// output opened again) must not bend the timing by more.
constexpr int kRateWindows = 8;
constexpr double kRateTolerance = 0.01;

}  // namespace

void HeardClock::reset() {
  known_ = false;
  windows_ = 0;
  rate_ = kSampleRate;
}

double HeardClock::originOf(const Read& r) const {
  return r.micros - r.played * kMicrosPerSecond / rate_;
}

void HeardClock::positionRead(std::int64_t nowMicros, std::uint64_t playedSamples) {
  // Before the first sample is taken the count says nothing about the origin.
  if (playedSamples == 0) return;
  const Read read{double(nowMicros), double(playedSamples)};
  if (!known_ || nowMicros - windowStart_ >= kOriginWindowMicros) {
    // A new window. The windows before it that are whole measure the rate.
    if (windows_ > kRateWindows) {
      const Read& last = tightest_[newest_];
      const Read& first = tightest_[(newest_ + kWindows - (windows_ - 1)) % kWindows];
      const double measured =
          (last.played - first.played) * kMicrosPerSecond / (last.micros - first.micros);
      if (std::fabs(measured / kSampleRate - 1.0) <= kRateTolerance) rate_ = measured;
    }
    newest_ = (newest_ + 1) % kWindows;
    windows_ = windows_ < kWindows ? windows_ + 1 : kWindows;
    tightest_[newest_] = read;
    windowStart_ = nowMicros;
    known_ = true;
  } else if (originOf(read) < originOf(tightest_[newest_])) {
    tightest_[newest_] = read;
  }
  const Read& previous = tightest_[(newest_ + kWindows - 1) % kWindows];
  const Read& current = tightest_[newest_];
  anchor_ = windows_ > 1 && originOf(previous) < originOf(current) ? previous : current;
}

double HeardClock::heardMicros(double p) const {
  return anchor_.micros + latencyMicros_ + (p - anchor_.played) * kMicrosPerSecond / rate_;
}

double HeardClock::streamSampleAt(double micros) const {
  return anchor_.played + (micros - anchor_.micros - latencyMicros_) * rate_ / kMicrosPerSecond;
}

std::int64_t stepStartSample(const BeatGrid& grid, const HeardClock& heard, std::int64_t step) {
  const double beat = double(step) / kStepsPerBeat;
  const double micros = grid.micros + (beat - grid.beat) * kMicrosPerMinute / grid.tempo;
  return std::int64_t(std::ceil(heard.streamSampleAt(micros)));
}

std::int64_t stepAtSample(const BeatGrid& grid, const HeardClock& heard, std::int64_t p) {
  const double beat =
      grid.beat + (heard.heardMicros(double(p)) - grid.micros) * grid.tempo / kMicrosPerMinute;
  std::int64_t step = std::int64_t(std::floor(beat * kStepsPerBeat));
  // The beat and the boundaries are rounded apart; the boundaries decide.
  while (stepStartSample(grid, heard, step + 1) <= p) ++step;
  while (stepStartSample(grid, heard, step) > p) --step;
  return step;
}

namespace {
// The grid as heard, as a line of steps over stream samples.
struct HeardGrid {
  const BeatGrid& grid;
  const HeardClock& heard;
  std::int64_t stepStart(std::int64_t n) const { return stepStartSample(grid, heard, n); }
  std::int64_t stepAt(std::int64_t p) const { return stepAtSample(grid, heard, p); }
};
}  // namespace

StepClockSetting StepLock::correct(const BeatGrid& grid, const HeardClock& heard, std::int64_t p,
                                   StepClockSetting now) {
  return followLine(state_, HeardGrid{grid, heard}, p, now, false, kJumpSamples);
}

void StepLock::steer(Engine& engine, const BeatGrid& grid, const HeardClock& heard,
                     std::int64_t p) {
  const StepClockSetting now{engine.running.currentStep, engine.running.samplesToNextStep};
  const StepClockSetting set = correct(grid, heard, p, now);
  locateStepClock(engine, set.step, set.samplesToNextStep);
  fixNextStepLength(engine, nextStepLength(grid, heard));
}

std::uint32_t StepLock::nextStepLength(const BeatGrid& grid, const HeardClock& heard) const {
  const std::int64_t length =
      stepStartSample(grid, heard, state_.step + 2) - stepStartSample(grid, heard, state_.step + 1);
  return length < 1 ? 1 : std::uint32_t(length);
}
