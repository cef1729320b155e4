// Track 1: a triangle blended with white noise, with the drums' envelopes, through its ladder
// filter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/DrumVoice.h"
#include "engine/FastForms.h"
#include "engine/LadderFilter.h"
#include "engine/NoiseSource.h"

// The snare's first waveform from its phase: r = (phase + 1) x 0.5 runs 0 to 1
// over a cycle, and the triangle rises below r = 0.5 and falls above it,
// rounded to single precision. Written once for one voice and for two lanes.
template <typename T>
inline T triangle(T phase) {
  const T r = (phase + T(1.0)) * T(0.5);
  return roundToSingle(ifelse(r < T(0.5), r * T(4.0) - T(1.0), T(1.0) - (r - T(0.5)) * T(4.0)));
}

// The filter's input before its rounding: the noise and the triangle blended,
// times the amplitude. Written once for one sample and for two side by side.
template <typename T>
inline WaveformWeights<T> snareDrumWeights(const DrumSettings& s) {
  return {T(s.oscBlend), T(s.oneMinusOscBlend)};
}
template <typename T>
inline T snareDrumWaveforms(T noise, T phase, T amp, const WaveformWeights<T>& w) {
  return blendWaveforms(noise, w.first, triangle(phase), w.second, amp);
}

// n is the white-noise value the snare draws at this sample, before the noise
// voice draws its own; the draw touches nothing else the snare uses.
inline double snareDrumFilterInput(DrumVoice& voice, double n, const DrumSettings& s) {
  advanceDrumOscillator(voice);
  return snareDrumWaveforms(n, double(voice.phase), double(voice.amp), snareDrumWeights<double>(s));
}

// The filter's sample for input v, rounded to single precision. A zero input
// leaves the filter frozen and cuts off whatever it was ringing.
template <bool kRestartIfNotFinite = true, bool kWithoutFeedback = false>
inline double snareDrumFiltered(LadderFilter& filter, double v, const LadderCoefficients& c) {
  if (v == 0.0) return 0.0;
  advanceLadderInRun<kWithoutFeedback, kRestartIfNotFinite>(filter, roundToSingle(v), c);
  return filter.out4;
}

inline double renderSnareDrum(DrumVoice& voice, double n, const DrumSettings& s) {
  return snareDrumFiltered(voice.filter, snareDrumFilterInput(voice, n, s), s.filter);
}

// At rest: silent, with its pitch envelope at +0 too and a phase that is not
// -0 (either would step to +0), so that until the next trigger no sample
// changes anything: the phase moves by +0 and the filter stands still.
inline bool snareDrumAtRest(const DrumVoice& voice, const DrumSettings& s) {
  return std::bit_cast<std::uint32_t>(voice.amp) == 0 && voice.ampAttackRate == 0.0f &&
         voice.ampDecayRate <= 0.0f && std::bit_cast<std::uint32_t>(voice.freqEnv) == 0 &&
         voice.freqAttackRate == 0.0f && voice.freqDecayRate <= 0.0f &&
         std::isfinite(voice.phaseInc) && voice.phase >= -1.0f && voice.phase <= 1.0f &&
         std::bit_cast<std::uint32_t>(voice.phase) != 0x80000000u && std::isfinite(s.oscBlend);
}

// Silent: the amplitude is +0 and stays there until the next trigger, the
// blend is finite and the phase stays in -1..1 (as for bassDrumSilent()), so
// the filter's input is a zero whatever the draw (every draw lies in -1..1):
// each sample gives 0 and leaves the filter as it is, while the pitch and phase move.
inline bool snareDrumSilent(const DrumVoice& voice, const DrumSettings& s) {
  return std::bit_cast<std::uint32_t>(voice.amp) == 0 && voice.ampAttackRate == 0.0f &&
         voice.ampDecayRate <= 0.0f && std::isfinite(s.oscBlend) &&
         std::isfinite(s.oneMinusOscBlend) && voice.phase >= -1.0f && voice.phase <= 1.0f &&
         voice.freqEnv >= 0.0f && voice.freqAttackRate >= 0.0f && voice.phaseInc >= 0.0f;
}

// The snare's quiet cases, each a run that may take a faster form with the
// plain step's bits; kSounding is the general one.
enum class SnareQuiet {
  kSounding,
  kSilent,  // snareDrumSilent(): every sample 0, its draws unused; its pitch and phase move
  kAtRest,  // snareDrumAtRest() too: nothing of it moves
};

inline SnareQuiet snareQuietCase(const DrumVoice& voice, const DrumSettings& s, FastForms fast) {
  if (!fast.on(kSilentSnare) || !snareDrumSilent(voice, s)) return SnareQuiet::kSounding;
  return snareDrumAtRest(voice, s) ? SnareQuiet::kAtRest : SnareQuiet::kSilent;
}

// renderSnareDrum() on a silent snare, which returns 0.
inline void advanceSilentSnareDrum(DrumVoice& voice) {
  advanceEnvelope(voice.freqEnv, voice.freqAttackRate, voice.freqDecayRate);
  advancePhase(voice);
}

// Drawn at every sample the snare renders.
inline double renderSnareDrum() {
  const double n = whiteNoise();
  return renderSnareDrum(snareDrumVoice, n, drumSettings(SnareDrum, Sequence.blend[currentStep]));
}
