// MIDI clock in as the clock that leads.
#include "output/MidiClockSource.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTicksPerStep = double(MidiClockFollower::kTicksPerStep);
// A line that does not move: the step playing lasts until a later cycle's
// line ends it (the step clock's longest count).
constexpr double kHeldSamplesPerStep = 1e12;
}  // namespace

float MidiClockSource::fieldTempo(double followed, float shown) {
  constexpr double kTenths = 10.0, kSlack = 0.07;
  if (!(followed >= 1.0 && followed <= 300.0)) return shown;
  if (std::fabs(followed - double(shown)) <= kSlack) return shown;
  return float(std::round(followed * kTenths) / kTenths);
}

void MidiClockSource::restart(double tempo) {
  tempo_.store(tempo > 0.0 && std::isfinite(tempo) ? tempo : 120.0, std::memory_order_relaxed);
  restart_.store(true, std::memory_order_release);
}

void MidiClockSource::restartNow() {
  follower_.reset(tempo_.load(std::memory_order_relaxed));
  moves_ = follower_.moves();
}

void MidiClockSource::takeMidi(const MidiInEvent* events, std::uint32_t count) {
  if (restart_.exchange(false, std::memory_order_acquire)) restartNow();
  for (std::uint32_t i = 0; i < count; ++i) {
    const MidiInEvent& e = events[i];
    follower_.take(e.sample, e.bytes, std::min<std::size_t>(e.size, 3));
  }
}

bool MidiClockSource::report(const LiveCycle& cycle, TimelineReport* out) {
  if (restart_.exchange(false, std::memory_order_acquire)) restartNow();
  const std::uint64_t first = cycle.firstSample;
  const bool playing = follower_.state(first) == MidiClockFollower::State::kRunning;
  word_.store(follower_.silent(first) ? Word::kNoClock : playing ? Word::kPlaying : Word::kStopped,
              std::memory_order_relaxed);

  out->bpm = follower_.fitted() >= 2 ? follower_.tempo() : 0.0;
  out->samplesPerStep = follower_.samplesPerTick() * kTicksPerStep;
  out->jumped = false;
  if (!follower_.running() || !follower_.clocked()) {
    // Stopped, or started with its first clock still to come: silent from the
    // Stop (one in this cycle at its sample), holding where Continue goes on.
    out->rolling = false;
    out->atSample = follower_.running() ? first : std::max(first, follower_.stopSample());
    out->step = double(follower_.nextTick()) / kTicksPerStep;
    return true;
  }
  out->rolling = true;
  if (follower_.moves() != moves_) {
    // Started, continued or moved: the song comes in at the first clock after
    // that, where it came, on the step it names.
    moves_ = follower_.moves();
    out->jumped = true;
    out->atSample = std::max<std::uint64_t>(
        first, std::uint64_t(std::llround(follower_.sampleOfTick(double(follower_.movedTo())))));
    out->step = double(follower_.movedTo()) / kTicksPerStep;
    return true;
  }
  out->atSample = first;
  const double step = follower_.tickAt(double(first)) / kTicksPerStep;
  // The last step whose clocks have come far enough to begin it: beyond it
  // the line stands still until they come.
  const double reach = std::floor(double(follower_.lastTick() + MidiClockFollower::kAheadTicks) /
                                  kTicksPerStep);
  if (step >= reach) {
    // Held at that step's first sample: a step clock not yet in it enters it
    // now, one in it stays.
    out->step = reach;
    out->samplesPerStep = kHeldSamplesPerStep;
  } else {
    out->step = step;
  }
  return true;
}
