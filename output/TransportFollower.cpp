// The JACK transport as the clock that leads.
#include "output/TransportFollower.h"

#include <cmath>

#include "common/SampleRate.h"
#include "engine/StepClock.h"

namespace {
constexpr double kStepsPerBeat = 4.0;

// A bar|beat|tick that can be counted: a master that sends nonsense is taken as no master.
bool countable(const LiveTransport& t) {
  return t.hasBarBeatTick && t.bar >= 1 && t.beat >= 1 && t.ticksPerBeat > 0 &&
         std::isfinite(t.tick) && t.tick >= 0 && t.beatsPerBar > 0 && std::isfinite(t.bpm) &&
         t.bpm >= 1.0 && t.bpm <= 1000.0;
}
}  // namespace

bool TransportFollower::report(const LiveCycle& cycle, TimelineReport* out) {
  const LiveTransport& t = cycle.transport;
  if (!t.known || t.frameRate == 0) return false;
  const double toStream = double(kSampleRate) / double(t.frameRate);
  const bool restart = restart_.exchange(false, std::memory_order_relaxed);
  const bool master = countable(t);
  // Started, relocated (the frame is not where the last cycle left it), or a
  // master came or went: the source jumped.
  const bool moved = t.frame != expectedFrame_;
  const bool jumped = restart || (t.rolling && (!wasRolling_ || moved || master != masterWas_));
  expectedFrame_ = t.frame + (t.rolling ? t.cycleFrames : 0);
  wasRolling_ = t.rolling;
  masterWas_ = master;

  out->rolling = t.rolling;
  out->jumped = jumped;
  out->atSample = cycle.firstSample;
  if (master) {
    const double beats = double(t.bar - 1) * t.beatsPerBar + double(t.beat - 1) +
                         t.tick / t.ticksPerBeat;
    const double framesPerStep = double(t.frameRate) * 60.0 / (t.bpm * kStepsPerBeat);
    // Bar|beat|tick may hold a few frames into the cycle; the line goes back to its first.
    out->step = beats * kStepsPerBeat - double(t.barBeatTickOffset) / framesPerStep;
    out->samplesPerStep = framesPerStep * toStream;
    out->bpm = t.bpm;
    return true;
  }
  // No master: the frame at the program's own tempo, in whole samples a step
  // as the program's own clock plays it.
  const double framesPerStep =
      double(stepLength(ownBpm_.load(std::memory_order_relaxed))) / toStream;
  const double frame = double(t.frame);
  if (jumped || framesPerStep_ <= 0.0) {
    anchorFrame_ = frame;
    anchorStep_ = frame / framesPerStep;
  } else if (framesPerStep != framesPerStep_) {
    anchorStep_ += (frame - anchorFrame_) / framesPerStep_;
    anchorFrame_ = frame;
  }
  if (!t.rolling && moved) {
    // Moved while stopped: the place waits at the new frame.
    anchorFrame_ = frame;
    anchorStep_ = frame / framesPerStep;
  }
  framesPerStep_ = framesPerStep;
  out->step = anchorStep_ + (frame - anchorFrame_) / framesPerStep;
  out->samplesPerStep = framesPerStep * toStream;
  out->bpm = 0.0;
  return true;
}
