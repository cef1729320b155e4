// The one rule by which the step clock keeps to a clock outside, whatever that clock is: a
// shared session's beat grid as heard, a transport's line of steps, MIDI clock in.
#pragma once

#include <cstdint>

#include "engine/EngineParams.h"

// The step clock's setting as the sample engine keeps it: the pattern's step
// and the countdown before the sample to render, which ends the step at the
// call where it reaches 0.
struct StepClockSetting {
  int step = 0;
  std::uint32_t samplesToNextStep = 1;
};

// What the rule remembers from one correction to the next.
struct StepFollowState {
  bool locked = false;
  bool jumped = false;
  std::int64_t step = 0;  // the outside clock's step the clock plays
  int patternStep = 0;    // the same as the pattern's step
};

constexpr int patternStepOf(std::int64_t step) {
  return int(((step % kSteps) + kSteps) % kSteps);
}

// The setting for the sample p, from the clock as it stands. line gives
// stepStart(n), the first sample of the outside clock's step n, and
// stepAt(p), the step holding p. Unlocked, told to jump, or found more than
// jumpSamples off, the clock jumps to the line's step at p (a step the line
// begins exactly at p fires its triggers there; one entered halfway does
// not). Otherwise the step playing keeps its place and ends on the line's next
// boundary: the steps come out a sample longer or shorter in turn, with no drift.
template <class Line>
StepClockSetting followLine(StepFollowState& s, const Line& line, std::int64_t p,
                            StepClockSetting now, bool jump, std::int64_t jumpSamples) {
  s.jumped = false;
  const std::int64_t step = line.stepAt(p);
  if (s.locked && !jump) {
    s.step += patternStepOf(now.step - s.patternStep);
    s.patternStep = now.step;
    if (step == s.step + 1 && p - line.stepStart(step) <= jumpSamples) {
      // The line has begun the next step a little before p: it begins at p.
      now.samplesToNextStep = 1;
      return now;
    }
    // On the line's step, or in it a little early: it ends on the line.
    if (step == s.step || (step == s.step - 1 && line.stepStart(s.step) - p <= jumpSamples)) {
      now.samplesToNextStep = std::uint32_t(line.stepStart(s.step + 1) - p + 1);
      return now;
    }
  }
  StepClockSetting set;
  if (line.stepStart(step) == p) {
    // The step begins at p: its triggers fire there, as the clock enters it.
    s.step = step - 1;
    set.samplesToNextStep = 1;
  } else {
    s.step = step;
    set.samplesToNextStep = std::uint32_t(line.stepStart(step + 1) - p + 1);
  }
  s.patternStep = set.step = patternStepOf(s.step);
  s.locked = s.jumped = true;
  return set;
}
