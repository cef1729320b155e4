// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder
// filter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"

// sin(phase x pi), from the cache while the phase stands still.
inline double sineOf(SineOfPhase& sine, float phase) {
  const double p = double(phase);
  if (std::bit_cast<std::uint64_t>(p) != std::bit_cast<std::uint64_t>(sine.phase))
    sine = {p, std::sin(p * kPiSingle)};
  return sine.value;
}

inline double renderBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s) {
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double u = blendWaveforms(sineOf(sine, voice.phase), s.oneMinusOscBlend,
                                  double(voice.phase), s.oscBlend, double(voice.amp));
  return runLadderFilter(voice.filter, u, s.filter);
}

inline double renderBassDrum() {
  return renderBassDrum(bassDrumVoice, bassDrumSine,
                        drumSettings(BassDrum, Sequence.blend[currentStep]));
}
