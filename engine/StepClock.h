// The step clock's length of a step in samples, from the tempo.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/SampleRate.h"

constexpr std::uint32_t kSamplesPerMinute = kSampleRate * 60;  // 2 646 000
// A tempo with no valid step length (below 0.25 bpm, negative or not a number)
// plays at the slowest tempo the panel offers, 1 bpm.
constexpr std::uint32_t kSlowestStepSamples = kSamplesPerMinute / 4;

// Samples in one step (a sixteenth note): 2 646 000 / trunc(bpm x 4), an
// unsigned division that drops the remainder. Every tempo for which that
// quotient is defined and non-zero gives exactly it. The others would divide
// by zero or stall the clock for 2^32 samples, so they are mapped to the
// nearest end: too slow or not a number gives the step of 1 bpm, too fast
// (above 661 500 bpm) gives one sample per step.
constexpr std::uint32_t stepLength(float bpm) {
  const double quarterBeats = double(bpm) * 4.0;
  if (!(quarterBeats >= 1.0)) return kSlowestStepSamples;  // also NaN
  if (quarterBeats >= double(kSamplesPerMinute) + 1.0) return 1;
  return kSamplesPerMinute / static_cast<std::uint32_t>(quarterBeats);
}
