// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder filter.
#pragma once

#include <cmath>

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"

inline double renderBassDrum() {
  DrumVoice& voice = bassDrumVoice;
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double phase = double(voice.phase);
  const double blend = double(BassDrum.oscBlend);
  const double s = std::sin(phase * kPiSingle) * (1.0 - blend) + phase * blend;
  const double u = s * double(voice.amp);
  return runLadderFilter(voice.filter, u, BassDrum, Sequence.blend[currentStep]);
}
