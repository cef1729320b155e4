// The step clock's length of a step in samples, from the tempo.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/SampleRate.h"

constexpr std::uint32_t kSamplesPerMinute = kSampleRate * 60;  // 2 646 000
// A tempo with no valid step length (below 0.25 bpm, negative or not a number)
// plays at the slowest tempo the panel offers, 1 bpm.
constexpr std::uint32_t kSlowestStepSamples = kSamplesPerMinute / 4;

// Samples in one step (a sixteenth note): 2 646 000 / trunc(bpm x 4), the
// remainder dropped. A tempo for which that is undefined or 0 (it would stall
// the clock) takes the nearest end: 1 bpm's step, or one sample a step.
constexpr std::uint32_t stepLength(float bpm) {
  const double quarterBeats = double(bpm) * 4.0;
  if (!(quarterBeats >= 1.0)) return kSlowestStepSamples;  // also NaN
  if (quarterBeats >= double(kSamplesPerMinute) + 1.0) return 1;
  return kSamplesPerMinute / static_cast<std::uint32_t>(quarterBeats);
}
