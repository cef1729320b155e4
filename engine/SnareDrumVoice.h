// Track 1: a triangle blended with white noise, with the drums' envelopes, through its ladder
// filter.
#pragma once

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"
#include "engine/NoiseSource.h"

// n is the white-noise value the snare draws at this sample, before the noise
// voice draws its own; the draw touches nothing else the snare uses.
inline double renderSnareDrum(DrumVoice& voice, double n, const DrumSettings& s) {
  advanceEnvelope(voice.amp, voice.ampAttackRate, voice.ampDecayRate);
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
  const double r = (double(voice.phase) + 1.0) * 0.5;
  const float tri = float(r < 0.5 ? r * 4.0 - 1.0 : 1.0 - (r - 0.5) * 4.0);
  const double v = (n * s.oscBlend + s.oneMinusOscBlend * double(tri)) * double(voice.amp);
  // A silent input leaves the filter frozen and cuts off whatever it was ringing.
  if (v == 0.0) return 0.0;
  return runLadderFilter(voice.filter, double(float(v)), s.filter);
}

// True when the voice has come to rest: both envelopes at 0 and not rising
// again, a finite phase increment and waveform blend. Every later sample then
// returns exactly 0 and changes nothing (the phase moves by 0 x phaseInc, the
// filter is skipped), until the next trigger; the caller may skip those
// samples, still drawing their noise.
inline bool snareDrumAtRest(const DrumVoice& voice, const DrumSettings& s) {
  return voice.amp == 0.0f && voice.ampAttackRate == 0.0f && voice.ampDecayRate <= 0.0f &&
         voice.freqEnv == 0.0f && voice.freqAttackRate == 0.0f && voice.freqDecayRate <= 0.0f &&
         std::isfinite(voice.phaseInc) && voice.phase >= -1.0f && voice.phase <= 1.0f &&
         std::isfinite(s.oscBlend);
}

// Drawn at every sample the snare renders.
inline double renderSnareDrum() {
  const double n = whiteNoise();
  return renderSnareDrum(snareDrumVoice, n, drumSettings(SnareDrum, Sequence.blend[currentStep]));
}
