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
#include "engine/Lanes.h"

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

// An envelope's step while it decays: the sum rounded once to single
// precision (the same float the double sum rounded gives), held at +0 from below.
template <typename F>
inline F decayedEnvelope(F value, F decayRate) {
  return atLeastZero(value + decayRate);
}

// One sample of an envelope, written once for one envelope and for four side
// by side. A non-zero attack rate means attacking, by a sum in double
// precision; the bound is strict, so a sum of exactly 1 stays in the attack
// one more sample.
template <typename F>
inline void advanceEnvelope(F& value, F& attackRate, F decayRate) {
  const auto decaying = attackRate == F(0.0f);
  if (allTrue(decaying)) [[likely]] {
    value = decayedEnvelope(value, decayRate);
    return;
  }
  const auto sum = widen(value) + widen(attackRate);
  const auto ends = sum > decltype(sum)(1.0);
  value = ifelse(decaying, decayedEnvelope(value, decayRate), ifelse(ends, F(1.0f), narrow(sum)));
  attackRate = ifelse(ends & !decaying, F(0.0f), attackRate);
}

// The phase that passed 1 wrapped back by 2. A phase still outside -1..1 (an
// increment beyond the single wrap's reach, as from a pitch far above the
// knob's range or an ever-rising pitch envelope) is folded into -1..1, and a
// phase that is not finite restarts at 0, so that the oscillator cannot stick.
inline float wrappedPhase(float phase) {
  phase = float(double(phase) - 2.0);
  if (!(phase >= -1.0f && phase <= 1.0f)) [[unlikely]] {
    const double folded = double(phase) + 1.0;
    phase = std::isfinite(folded) ? float(folded - 2.0 * std::floor(folded / 2.0) - 1.0) : 0.0f;
  }
  return phase;
}
// The same where a lane wrapped (the others are left as they are).
inline float wrappedPhase(float phase, bool wraps) { return wraps ? wrappedPhase(phase) : phase; }
inline Float2 wrappedPhase(Float2 phase, Mask2 wraps) {
  return {wrappedPhase(phase.first(), wraps.first()), wrappedPhase(phase.second(), wraps.second())};
}

// One sample of the oscillator phase, on by the pitch envelope times the
// increment in double precision, wrapped where the sum was not at most 1:
// written once for one phase and for two side by side.
template <typename F, typename D>
inline F advancedPhase(F phase, F pitch, D phaseInc) {
  const D sum = widen(phase) + widen(pitch) * phaseInc;
  const F next = narrow(sum);
  const auto wraps = notAtMost(sum, D(1.0));
  if (anyTrue(wraps)) [[unlikely]]
    return wrappedPhase(next, wraps);
  return next;
}

inline void advancePhase(DrumVoice& voice) {
  voice.phase = advancedPhase(voice.phase, voice.freqEnv, double(voice.phaseInc));
}

// A drum's oscillator output before its filter: its two waveforms, each times
// its weight (oscBlend for one, 1 - oscBlend for the other), summed and times
// the amplitude envelope. Written once for one drum and for both side by side.
template <typename T>
inline T blendWaveforms(T first, T firstWeight, T second, T secondWeight, T amp) {
  return (first * firstWeight + second * secondWeight) * amp;
}

// The two waveforms' weights, over the number type of the blend.
template <typename T>
struct WaveformWeights {
  T first, second;
};

// Both envelopes and the phase, one sample: the first part of either drum's sample step.
[[gnu::always_inline]] inline void advanceDrumOscillator(DrumVoice& voice) {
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

// The note number a drum plays at a step's blend: its pitch morphed from A to B, times 127.
inline float blendedNote(const DrumParams& params, float stepBlend) {
  const double b = double(stepBlend);
  return float(((double(params.pitch[1]) - double(params.pitch[0])) * b + double(params.pitch[0])) *
               127.0);
}

// Refreshes both drums' per-sample rates from their parameters and the blend of
// the step now current. Called once before every block, never within one.
void refreshVoiceRates(Engine& engine);
// The same on the drum machine's engine.
void refreshVoiceRates();
