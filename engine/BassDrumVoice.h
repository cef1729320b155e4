// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder
// filter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/DrumVoice.h"
#include "engine/LadderFilter.h"

// sin(phase x pi), from the cache while the phase stands still.
inline double sineOf(SineOfPhase& sine, float phase) {
  const double p = double(phase);
  if (std::bit_cast<std::uint64_t>(p) != std::bit_cast<std::uint64_t>(sine.phase))
    sine = {p, std::sin(p * kPiSingle)};
  return sine.value;
}

// The filter's input: the sine and the phase (the sawtooth) blended, times the amplitude.
inline double bassDrumFilterInput(const DrumVoice& voice, double sine, const DrumSettings& s) {
  return blendWaveforms(sine, s.oneMinusOscBlend, double(voice.phase), s.oscBlend,
                        double(voice.amp));
}

inline double renderBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s) {
  advanceDrumOscillator(voice);
  return runLadderFilter(voice.filter, bassDrumFilterInput(voice, sineOf(sine, voice.phase), s),
                         s.filter);
}

// True when the amplitude is +0 and stays there until the next trigger, and
// the waveform blend is +0 (the sine alone, at a weight of exactly 1): the
// filter's input is then a zero with the sign of the sine, while the filter
// rings down and the pitch may still sweep the phase. That sign follows from
// the phase alone (signOfSine()), so no sine need be worked out. The phase
// must be in -1..1, where every phase step keeps it as long as the pitch and
// its increment are not negative (as no control makes them).
inline bool bassDrumSilent(const DrumVoice& voice, const DrumSettings& s) {
  return std::bit_cast<std::uint32_t>(voice.amp) == 0 && voice.ampAttackRate == 0.0f &&
         voice.ampDecayRate <= 0.0f && std::bit_cast<std::uint64_t>(s.oscBlend) == 0 &&
         voice.phase >= -1.0f && voice.phase <= 1.0f && voice.freqEnv >= 0.0f &&
         voice.freqAttackRate >= 0.0f && voice.phaseInc >= 0.0f;
}

// A stand-in for sin(phase x pi), phase in -1..1, with its sign, and its zero
// where it is zero. With pi as the oscillator sees it (a little above pi),
// sin(x) is zero only at 0, has the sign of x for |x| up to pi and the other
// sign beyond, and of the float phases only -1 and 1 reach beyond pi: the
// largest float below 1 times it is still below the largest double below pi.
// (Checked against the library's sine for every float phase from -1 to 1.)
// Written once for one phase and for two side by side.
template <typename T>
inline T signOfSine(T phase) {
  return ifelse(magnitude(phase) == T(1.0), -phase, phase);
}
inline double signOfSine(float phase) { return signOfSine(double(phase)); }

// The bass drum's quiet cases, each a faster form of a run with the plain
// step's bits: repeating, found by running two samples (below), and silent
// (bassDrumSilent()), which needs no sines.
//
// Within a run nothing but the voices' own state changes what their sample
// steps do: no trigger falls inside one, and the settings hold. So once a
// voice's whole state comes back bit for bit after two samples, every later
// sample of the run repeats the two before. A bass drum whose envelopes have
// run down gets there a few hundred samples after its stroke, once its filter
// has rung down to zeros (whose signs alternate when g is negative), and stays
// there until the next trigger: for most of its samples, in most patterns.
//
// True, with out filled and the voice moved on, when it does so from the
// run's start; false, having changed nothing, otherwise.
inline bool renderRepeatingBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s,
                                    double* out, std::uint32_t count) {
  if (count < 2 || voice.amp != 0.0f || voice.ampAttackRate != 0.0f || voice.freqEnv != 0.0f ||
      voice.freqAttackRate != 0.0f)
    return false;
  DrumVoice next = voice;
  SineOfPhase nextSine = sine;
  const double first = renderBassDrum(next, nextSine, s);
  const DrumVoice afterFirst = next;
  const SineOfPhase sineAfterFirst = nextSine;
  const double second = renderBassDrum(next, nextSine, s);
  if (std::memcmp(&next, &voice, sizeof next) != 0 ||
      std::memcmp(&nextSine, &sine, sizeof nextSine) != 0)
    return false;
  for (std::uint32_t i = 0; i + 1 < count; i += 2) {
    out[i] = first;
    out[i + 1] = second;
  }
  if (count % 2 != 0) {
    out[count - 1] = first;
    voice = afterFirst;
    sine = sineAfterFirst;
  }
  return true;
}

inline double renderBassDrum() {
  return renderBassDrum(bassDrumVoice, bassDrumSine,
                        drumSettings(BassDrum, Sequence.blend[currentStep]));
}
