// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder filter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"

// Once the pitch envelope has run down the phase stands still, often for most
// of a stroke; the sine of an unchanged phase is the same value, so it is kept
// rather than computed again (a pure cache: the samples are identical).
struct SineOfPhase {
  float phase = 0.0f;
  double value = 0.0;  // sin(0 x pi)
};
inline SineOfPhase bassDrumSine;

inline double renderBassDrum() {
  DrumVoice& voice = bassDrumVoice;
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double phase = double(voice.phase);
  const double blend = double(BassDrum.oscBlend);
  if (std::bit_cast<std::uint32_t>(voice.phase) != std::bit_cast<std::uint32_t>(bassDrumSine.phase))
    bassDrumSine = {voice.phase, std::sin(phase * kPiSingle)};
  const double s = bassDrumSine.value * (1.0 - blend) + phase * blend;
  const double u = s * double(voice.amp);
  return runLadderFilter(voice.filter, u, BassDrum, Sequence.blend[currentStep]);
}
