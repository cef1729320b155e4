// Where the host's transport stands, in steps of the pattern.
#include "lv2/HostTimeline.h"

#include <cmath>

namespace {
constexpr double kStepsPerBeat = 4;
// Two reports agree on the place when they differ by less than this many host
// frames: hosts work out bar and beat in their own arithmetic.
constexpr double kSamePlaceFrames = 1.5;
}  // namespace

HostTimeline::Change HostTimeline::report(double frame, const HostPosition& position,
                                          double ownTempo) {
  const bool wasRolling = rolling_;
  const double expected = rolling_ ? stepsAt(frame) : anchorSteps_;
  const double oldTempo = tempo_;
  known_ = true;
  if (position.hasSpeed) speed_ = position.speed;
  if (position.hasTempo && position.tempo > 0 && std::isfinite(position.tempo)) {
    tempo_ = position.tempo;
    hostTempo_ = true;
  } else if (!hostTempo_ && ownTempo > 0 && std::isfinite(ownTempo)) {
    tempo_ = ownTempo;
  }
  rolling_ = speed_ > 0;
  const double framesPerStep =
      hostRate_ * 60.0 / (tempo_ * kStepsPerBeat * (rolling_ ? speed_ : 1.0));
  double steps = expected;
  if (position.hasBeats && std::isfinite(position.beats))
    steps = position.beats * kStepsPerBeat;
  else if (position.hasFrame && std::isfinite(position.frame))
    steps = position.frame / framesPerStep;
  Change change = Change::None;
  if (!rolling_)
    change = wasRolling ? Change::Stopped : Change::None;
  else if (!wasRolling || std::fabs(steps - expected) * framesPerStep >= kSamePlaceFrames)
    change = Change::Jump;
  else if (tempo_ != oldTempo || framesPerStep != framesPerStep_)
    change = Change::Tempo;
  // A report of the place the transport was at anyway keeps the anchor: the
  // host's bar and beat are rounder than its frames, and the step lengths
  // worked out from the anchor must not move by a sample with every report.
  if (change != Change::None || !rolling_) {
    anchorFrame_ = frame;
    anchorSteps_ = steps;
    framesPerStep_ = framesPerStep;
  }
  return change;
}
