// Track 1: a triangle blended with white noise, with the drums' envelopes, through its ladder filter.
#pragma once

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"
#include "engine/NoiseSource.h"

inline double renderSnareDrum() {
  DrumVoice& voice = snareDrumVoice;
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double r = (double(voice.phase) + 1.0) * 0.5;
  const float tri = float(r < 0.5 ? r * 4.0 - 1.0 : 1.0 - (r - 0.5) * 4.0);
  // Drawn at every sample the snare renders, before the noise voice draws its own.
  const double n = whiteNoise();
  const double blend = double(SnareDrum.oscBlend);
  const double v = (n * blend + (1.0 - blend) * double(tri)) * double(voice.amp);
  // A silent input leaves the filter frozen and cuts off whatever it was ringing.
  if (v == 0.0) return 0.0;
  return runLadderFilter(voice.filter, double(float(v)), SnareDrum, Sequence.blend[currentStep]);
}
