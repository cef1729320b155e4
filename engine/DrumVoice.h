// The mechanics both drums share: trigger, envelope step, phase step and the per-block rate
// refresh.
//
// Per-sample code: plain state, inline steps, no allocation and no locks. Every
// sum is formed in double precision and rounded to single precision where it
// is stored into a float, in exactly the order written here.
#pragma once

#include <cmath>

#include "engine/EngineState.h"
#include "engine/LadderFilter.h"

constexpr double kAttackSeconds = 0.0078125;  // 1/128 s
// Per-sample rise during an attack, rounded to single precision: 0.0029024943.
constexpr float kDrumAttackRate = float(1.0 / (kAttackSeconds * kSampleRate));
constexpr double kPiSingle = double(3.1415927f);               // pi as the oscillator sees it
constexpr double kTwoOverRateSingle = double(4.5351473e-05f);  // 2 / 44 100 in single precision
constexpr double kTwelfthSingle = double(0.083333336f);        // 1/12 in single precision

inline void triggerDrum(DrumVoice& voice) {
  voice.ampAttackRate = kDrumAttackRate;
  voice.freqAttackRate = INFINITY;
}

// One sample of one envelope. A non-zero attack rate means attacking; the
// bounds are strict, so a sum of exactly 1 stays in the attack one more sample.
inline void advanceEnvelope(float& value, float& attackRate, float decayRate) {
  if (attackRate == 0.0f) {
    // The double sum rounded to single precision, in one single-precision
    // addition: a double carries more than twice a float's precision, so
    // rounding the sum to double and then to float gives the same float as
    // rounding it once. Nor can that rounding move a non-zero sum to 0 (a sum
    // of two floats that small is exact), so the sign test is unchanged too.
    const float sum = value + decayRate;
    value = sum < 0.0f ? 0.0f : sum;
  } else {
    const double sum = double(value) + double(attackRate);
    if (sum > 1.0) {
      value = 1.0f;
      attackRate = 0.0f;
    } else {
      value = float(sum);
    }
  }
}

// One sample of the oscillator phase, wrapped once per sample from above 1.
// Phase increments beyond the single wrap's reach (a pitch far above the knob's
// range, or an ever-rising pitch envelope from a negative decay time) would
// push the phase out of -1..1 for good; it is then folded back into -1..1 (and
// reset to 0 if it is not finite), which leaves every in-range phase unchanged.
//
// wrappedPhase() takes the rounded sum when the sum was not at most 1.
inline float wrappedPhase(float phase) {
  phase = float(double(phase) - 2.0);
  if (!(phase >= -1.0f && phase <= 1.0f)) [[unlikely]] {
    const double folded = double(phase) + 1.0;
    phase = std::isfinite(folded) ? float(folded - 2.0 * std::floor(folded / 2.0) - 1.0) : 0.0f;
  }
  return phase;
}

inline void advancePhase(DrumVoice& voice) {
  const double sum = double(voice.phase) + double(voice.freqEnv) * double(voice.phaseInc);
  voice.phase = float(sum);
  // The increment is never negative (freqEnv and phaseInc are not), so from
  // -1..1 only a sum above 1, or a NaN, can leave the range.
  if (!(sum <= 1.0)) voice.phase = wrappedPhase(voice.phase);
}

// A drum's oscillator output before its filter: its two waveforms, each times
// its weight (oscBlend for one, 1 - oscBlend for the other), summed and times
// the amplitude envelope. Written once for one drum and for both side by side.
template <typename T>
inline T blendWaveforms(T first, T firstWeight, T second, T secondWeight, T amp) {
  return (first * firstWeight + second * secondWeight) * amp;
}

// Both envelopes and the phase, one sample: the first part of either drum's sample step.
inline void advanceDrumOscillator(DrumVoice& voice) {
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
}

// What a drum's per-sample formulas take from its parameters and the current
// step's blend, worked out once: constant through a block, except for the
// filter, which follows the step.
struct DrumSettings {
  double oscBlend;
  double oneMinusOscBlend;  // 1 - oscBlend
  LadderCoefficients filter;
};

inline DrumSettings drumSettings(const DrumParams& params, float stepBlend) {
  const double blend = double(params.oscBlend);
  return {blend, 1.0 - blend, ladderCoefficients(params, stepBlend)};
}

// Frequency in hertz of a note number, with note 69 at (very nearly) 440 Hz.
inline double noteToHz(float note) {
  return 13.75 * std::pow(2.0, (double(note) - 9.0) * kTwelfthSingle);
}

// Refreshes both drums' per-sample rates from their parameters and the blend of
// the step now current. Called once before every block, never within one.
void refreshVoiceRates(Engine& engine);
// The same on the drum machine's engine.
void refreshVoiceRates();
