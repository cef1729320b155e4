// Four-pole resonant low-pass ladder filter, one sample per call.
//
// Per-sample code: no allocation, no locks, no library calls on the normal path.
#pragma once

#include <cmath>

#include "engine/EngineState.h"

// The filter's coefficients for one cutoff, resonance and blend. They depend
// on nothing else, so a block works them out once per step instead of once
// per sample; each is the very double the per-sample formula would form.
struct LadderCoefficients {
  double feedback;    // fb = (1 - 0.15 f^2) x 4 x resonance
  double inputScale;  // f^2 x f^2 x 0.35013
  double g;           // 1 - f
};

inline LadderCoefficients ladderCoefficients(const DrumParams& params, float blend) {
  const double f = ((double(params.cutoff[1]) - double(params.cutoff[0])) * double(blend) +
                    double(params.cutoff[0])) *
                   1.16;
  const double f2 = f * f;
  const double fb = (1.0 - 0.15 * f2) * (double(params.resonance) * 4.0);
  return {fb, f2 * f2 * 0.35013, 1.0 - f};
}

// Runs one sample of input u through the filter and returns the new out4.
// Every value is a double except the scaled input x, which is rounded to
// single precision.
//
// A filter driven past stability by values no control produces (a resonance or
// cutoff far outside 0..1 from a loaded file) would otherwise hold infinities
// or NaNs for the rest of the run, since its state is never reset; such a state
// is cleared instead, and that sample is silent. Finite results are untouched.
inline double runLadderFilter(LadderFilter& filter, double u, const LadderCoefficients& c) {
  const double v = u - c.feedback * filter.out4;
  const double x = double(float(v * c.inputScale));
  const double g = c.g;
  filter.out1 = (g * filter.out1 + 0.3 * filter.in1) + x;
  filter.in1 = x;
  filter.out2 = (g * filter.out2 + 0.3 * filter.in2) + filter.out1;
  filter.in2 = filter.out1;
  filter.out3 = (g * filter.out3 + 0.3 * filter.in3) + filter.out2;
  filter.in3 = filter.out2;
  filter.out4 = (g * filter.out4 + 0.3 * filter.in4) + filter.out3;
  filter.in4 = filter.out3;
  if (!std::isfinite(filter.out4)) [[unlikely]] {
    filter = LadderFilter{};
    return 0.0;
  }
  return filter.out4;
}

// The same, with the cutoff and resonance of `params` morphed by blend.
inline double runLadderFilter(LadderFilter& filter, double u, const DrumParams& params,
                              float blend) {
  return runLadderFilter(filter, u, ladderCoefficients(params, blend));
}
