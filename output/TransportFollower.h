// The JACK transport as the clock that leads: its rolling and stopping, its relocations, and
// where its song stands, from the timebase master's bar|beat|tick or, without one, from its frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "output/Timeline.h"

// Four steps a beat, counted in beats from the song's start: bar b, beat k,
// tick t are ((b - 1) x beats a bar + k - 1 + t / ticks a beat) beats. In
// 4/4 the 32 steps are two bars, the pattern's top on every other bar's
// first beat; in another meter the steps still go four to the beat, so the
// pattern's top comes every eight beats and wanders across the bar lines
// (three bars of 3/4 hold a pattern and a half). Without a master the
// transport's frame is timed at the program's own tempo, frame 0 the song's
// first step; a change of that tempo while rolling keeps the place.
class TransportFollower final : public TimelineSource {
 public:
  // Main loop: the tempo the BPM field holds, for a transport with no master.
  void setOwnTempo(float bpm) { ownBpm_.store(bpm, std::memory_order_relaxed); }
  // Main loop: the next report jumps (the follower was just chosen).
  void restart() { restart_.store(true, std::memory_order_relaxed); }

  bool report(const LiveCycle& cycle, TimelineReport* out) override;

 private:
  std::atomic<float> ownBpm_{120.0f};
  std::atomic<bool> restart_{true};
  // The render thread's own.
  bool wasRolling_ = false;
  bool masterWas_ = false;
  std::uint64_t expectedFrame_ = 0;
  // Without a master: the song's step at a transport frame, and frames a step.
  double anchorFrame_ = 0.0;
  double anchorStep_ = 0.0;
  double framesPerStep_ = 0.0;
};
