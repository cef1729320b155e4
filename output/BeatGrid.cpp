// Where the step clock must stand so that the steps are heard on a shared beat grid.
#include "output/BeatGrid.h"

#include <algorithm>
#include <climits>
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
constexpr std::int64_t kBarSteps = std::int64_t(kBarBeats) * kStepsPerBeat;
// How far before a start its bar line may fall and still be its bar: 1 ms.
constexpr std::int64_t kStartSlack = 44;
// Long before any sample: where the step before a waiting start began.
constexpr std::int64_t kLongBefore = INT64_MIN / 4;

// The grid as heard, as a line of steps over stream samples, counted from the
// grid's step top (the pattern's top); while a start waits, every step before
// the top is one, begun long ago, so that the clock waits in it for the top.
struct HeardGrid {
  const BeatGrid& grid;
  const HeardClock& heard;
  std::int64_t top = 0;
  bool waiting = false;
  std::int64_t stepStart(std::int64_t n) const {
    if (waiting && n < 0) return kLongBefore;
    return stepStartSample(grid, heard, n + top);
  }
  std::int64_t stepAt(std::int64_t p) const {
    const std::int64_t step = stepAtSample(grid, heard, p) - top;
    return waiting && step < 0 ? -1 : step;
  }
};

std::int64_t barAtOrAfter(std::int64_t step) {
  const std::int64_t bars = step >= 0 ? (step + kBarSteps - 1) / kBarSteps : -((-step) / kBarSteps);
  return bars * kBarSteps;
}
}  // namespace

StepClockSetting StepLock::correct(const BeatGrid& grid, const HeardClock& heard, std::int64_t p,
                                   StepClockSetting now) {
  if (startPending_) {
    // The first bar whose first step begins at or after the start (a bar line
    // a rounding before it, where the session put its bar, is the start's).
    startPending_ = false;
    const std::int64_t from = std::int64_t(std::ceil(heard.streamSampleAt(startMicros_)));
    std::int64_t step = stepAtSample(grid, heard, from);
    if (from - stepStartSample(grid, heard, step) > kStartSlack) ++step;
    top_ = barAtOrAfter(step);
    // Still to be heard: silent until it. Already past (a peer's start heard
    // late): the pattern comes in at once, in its place from that bar.
    waiting_ = stepStartSample(grid, heard, top_) >= p;
    forget();
  }
  if (waiting_ && stepAtSample(grid, heard, p) >= top_) waiting_ = false;
  return followLine(state_, HeardGrid{grid, heard, top_, waiting_}, p, now, false, kJumpSamples);
}

void StepLock::steer(Engine& engine, const BeatGrid& grid, const HeardClock& heard,
                     std::int64_t p) {
  const StepClockSetting now{engine.running.currentStep, engine.running.samplesToNextStep};
  const StepClockSetting set = correct(grid, heard, p, now);
  locateStepClock(engine, set.step, set.samplesToNextStep);
  fixNextStepLength(engine, nextStepLength(grid, heard));
}

std::uint32_t StepLock::nextStepLength(const BeatGrid& grid, const HeardClock& heard) const {
  const HeardGrid line{grid, heard, top_, waiting_};
  const std::int64_t length = line.stepStart(state_.step + 2) - line.stepStart(state_.step + 1);
  return length < 1 ? 1 : std::uint32_t(length);
}
