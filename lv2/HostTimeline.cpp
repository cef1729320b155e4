// Where the host's transport stands, in steps of the pattern.
#include "lv2/HostTimeline.h"

#include <cmath>

namespace {
constexpr double kStepsPerBeat = 4;
// Two reports agree on the place when they differ by less than this many host
// frames: hosts work out bar and beat in their own arithmetic.
constexpr double kSamePlaceFrames = 1.5;
// A host that counts beats in ticks rounds the beat within the bar to one of
// these (Ardour's 1 920 a beat); at an unchanged tempo a report within a tick
// of where the transport stands anyway is that rounding, not a move.
constexpr double kTicksPerBeat = 1920;

// What can be played: beats per minute, times the transport's speed, from the
// slowest tempo the panel offers to a step every few hundred frames; a place
// within 2^40 beats of the song's start (thousands of years at any tempo), so
// that step numbers stay far inside 64-bit arithmetic.
constexpr double kSlowestRate = 1.0;
constexpr double kFastestRate = 1000.0;
constexpr double kFarthestBeat = 1099511627776.0;  // 2^40
constexpr double kFastestSpeed = 16.0;

bool playableTempo(double tempo) { return std::isfinite(tempo) && tempo >= kSlowestRate && tempo <= kFastestRate; }
bool playableBeat(double beats) { return std::isfinite(beats) && std::fabs(beats) <= kFarthestBeat; }
}  // namespace

HostPosition playablePart(const HostPosition& position, double hostRate) {
  HostPosition p = position;
  // A speed that is no number, or faster than any transport runs, is no report
  // of the transport; 0 and below stop it, as a host's rewind does.
  p.hasSpeed = p.hasSpeed && std::isfinite(p.speed) && p.speed <= kFastestSpeed;
  if (p.hasSpeed && p.speed > 0 && p.speed < kSlowestRate / kFastestRate) p.speed = kSlowestRate / kFastestRate;
  p.hasTempo = p.hasTempo && playableTempo(p.tempo);
  p.hasBeats = p.hasBeats && playableBeat(p.beats);
  p.hasFrame = p.hasFrame && std::isfinite(p.frame) &&
               std::fabs(p.frame) <= kFarthestBeat * hostRate;
  return p;
}

HostTimeline::Change HostTimeline::report(double frame, const HostPosition& reported,
                                          double ownTempo) {
  const HostPosition position = playablePart(reported, hostRate_);
  const bool wasRolling = rolling_;
  const double expected = rolling_ ? stepsAt(frame) : anchorSteps_;
  const double oldTempo = tempo_;
  known_ = true;
  if (position.hasSpeed) speed_ = position.speed;
  if (position.hasTempo) {
    tempo_ = position.tempo;
    hostTempo_ = true;
  } else if (!hostTempo_ && playableTempo(ownTempo)) {
    tempo_ = ownTempo;
  }
  rolling_ = speed_ > 0;
  // Tempo and speed each playable, their product held to what can be played.
  double rate = tempo_ * (rolling_ ? speed_ : 1.0);
  rate = rate < kSlowestRate ? kSlowestRate : rate > kFastestRate ? kFastestRate : rate;
  const double framesPerStep = hostRate_ * 60.0 / (rate * kStepsPerBeat);
  double steps = expected;
  if (position.hasBeats)
    steps = position.beats * kStepsPerBeat;
  else if (position.hasFrame)
    steps = position.frame / framesPerStep;
  // Where the transport stood is no guide once it went out of what can be played.
  if (!playableBeat(expected / kStepsPerBeat)) steps = playableBeat(steps / kStepsPerBeat) ? steps : 0;
  const bool sameTempo = tempo_ == oldTempo && framesPerStep == framesPerStep_;
  const double samePlace =
      kSamePlaceFrames + (sameTempo && position.hasBeats ? framesPerStep * kStepsPerBeat / kTicksPerBeat : 0);
  Change change = Change::None;
  if (!rolling_)
    change = wasRolling ? Change::Stopped : Change::None;
  else if (!wasRolling || std::fabs(steps - expected) * framesPerStep >= samePlace)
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
