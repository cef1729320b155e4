// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder
// filter.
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

inline double renderBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s) {
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double phase = double(voice.phase);
  if (std::bit_cast<std::uint32_t>(voice.phase) != std::bit_cast<std::uint32_t>(sine.phase))
    sine = {voice.phase, std::sin(phase * kPiSingle)};
  const double u =
      blendWaveforms(sine.value, s.oneMinusOscBlend, phase, s.oscBlend, double(voice.amp));
  return runLadderFilter(voice.filter, u, s.filter);
}

inline double renderBassDrum() {
  return renderBassDrum(bassDrumVoice, bassDrumSine,
                        drumSettings(BassDrum, Sequence.blend[currentStep]));
}
