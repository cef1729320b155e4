// Track 0: a sine-to-sawtooth oscillator with pitch and amplitude envelopes, through its ladder
// filter.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/DrumVoice.h"
#include "engine/FastForms.h"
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

// The bass drum's quiet cases, each a faster form of its run with the plain step's bits.
enum class BassDrumQuiet {
  kSounding,
  kSilent,     // bassDrumSilent(): its filter's input keeps only the sines' signs
  kRepeating,  // its whole state comes back after two samples, which then repeat
};

// The two samples a repeating bass drum repeats, and where the first leaves it.
struct BassDrumRepeat {
  double first, second;
  DrumVoice afterFirst;
  SineOfPhase sineAfterFirst;
};

// Within a run nothing but the voice's own state changes what its steps do (no
// trigger falls inside one, and the settings hold), so a state that comes back
// bit for bit after two samples repeats them to the run's end. A bass drum
// whose envelopes have run down gets there once its filter has rung down to
// zeros (alternating in sign when g is negative), and stays there until its
// next stroke: for most of its samples, in most patterns.
inline bool bassDrumRepeats(const DrumVoice& voice, const SineOfPhase& sine, const DrumSettings& s,
                            BassDrumRepeat& repeat) {
  if (voice.amp != 0.0f || voice.ampAttackRate != 0.0f || voice.freqEnv != 0.0f ||
      voice.freqAttackRate != 0.0f)
    return false;
  DrumVoice next = voice;
  SineOfPhase nextSine = sine;
  repeat.first = renderBassDrum(next, nextSine, s);
  repeat.afterFirst = next;
  repeat.sineAfterFirst = nextSine;
  repeat.second = renderBassDrum(next, nextSine, s);
  return std::memcmp(&next, &voice, sizeof next) == 0 &&
         std::memcmp(&nextSine, &sine, sizeof nextSine) == 0;
}

// The quiet case a run of `count` samples from here may take; for a repeating
// one, repeat holds what it repeats.
inline BassDrumQuiet bassDrumQuietCase(const DrumVoice& voice, const SineOfPhase& sine,
                                       const DrumSettings& s, std::uint32_t count, FastForms fast,
                                       BassDrumRepeat& repeat) {
  if (fast.on(kRepeatingBassDrum) && count >= 2 && bassDrumRepeats(voice, sine, s, repeat))
    return BassDrumQuiet::kRepeating;
  if (fast.on(kSilentBassDrumSign) && bassDrumSilent(voice, s)) return BassDrumQuiet::kSilent;
  return BassDrumQuiet::kSounding;
}

inline double renderBassDrum() {
  return renderBassDrum(bassDrumVoice, bassDrumSine,
                        drumSettings(BassDrum, Sequence.blend[currentStep]));
}
