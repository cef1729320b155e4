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
#include "engine/PhaseSine.h"

// sin(phase x pi), from the cache while the phase stands still (the sine out
// of line, so that a loop that mostly takes the cache keeps its registers).
inline double sineOf(SineOfPhase& sine, float phase) {
  const double p = double(phase);
  if (std::bit_cast<std::uint64_t>(p) != std::bit_cast<std::uint64_t>(sine.phase))
    sine = {p, sineOfPhaseOutOfLine(p)};
  return sine.value;
}

// The filter's input: the sine and the phase (the sawtooth) blended, times
// the amplitude. Written once for one sample and for two side by side.
template <typename T>
inline WaveformWeights<T> bassDrumWeights(const DrumSettings& s) {
  return {T(s.oneMinusOscBlend), T(s.oscBlend)};
}
template <typename T>
inline T bassDrumFilterInput(T sine, T phase, T amp, const WaveformWeights<T>& w) {
  return blendWaveforms(sine, w.first, phase, w.second, amp);
}
inline double bassDrumFilterInput(const DrumVoice& voice, double sine, const DrumSettings& s) {
  return bassDrumFilterInput(sine, double(voice.phase), double(voice.amp),
                             bassDrumWeights<double>(s));
}

inline double renderBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s) {
  advanceDrumOscillator(voice);
  return runLadderFilter(voice.filter, bassDrumFilterInput(voice, sineOf(sine, voice.phase), s),
                         s.filter);
}

// Silent: the amplitude is +0 and stays there until the next trigger, and the
// blend takes the sine alone, so the filter's input is a zero with the sine's
// sign (signOfSine() gives it without a sine) while the filter rings down. The
// phase must stay in -1..1, as it does while the pitch and increment are not negative.
inline bool bassDrumSilent(const DrumVoice& voice, const DrumSettings& s) {
  return std::bit_cast<std::uint32_t>(voice.amp) == 0 && voice.ampAttackRate == 0.0f &&
         voice.ampDecayRate <= 0.0f && std::bit_cast<std::uint64_t>(s.oscBlend) == 0 &&
         voice.phase >= -1.0f && voice.phase <= 1.0f && voice.freqEnv >= 0.0f &&
         voice.freqAttackRate >= 0.0f && voice.phaseInc >= 0.0f;
}

// Playing its sawtooth alone: the sine's weight is +0, so that the sine adds
// a zero with its own sign to the sawtooth, which signOfSine() gives as well;
// the phase must stay in -1..1, as for bassDrumSilent().
inline bool bassDrumSawtoothAlone(const DrumVoice& voice, const DrumSettings& s) {
  return std::bit_cast<std::uint64_t>(s.oneMinusOscBlend) == 0 && voice.phase >= -1.0f &&
         voice.phase <= 1.0f && voice.freqEnv >= 0.0f && voice.freqAttackRate >= 0.0f &&
         voice.phaseInc >= 0.0f;
}

// The pitch envelope at rest: +0, not attacking, and not rising again, so
// that the phase stands still and the sine's cache serves every sample.
inline bool bassDrumPitchAtRest(const DrumVoice& voice) {
  return std::bit_cast<std::uint32_t>(voice.freqEnv) == 0 && voice.freqAttackRate == 0.0f &&
         voice.freqDecayRate <= 0.0f;
}

// A number with the sign of sin(phase x pi) and its zeros, for a phase in
// -1..1: the phase itself, but at +-1, where pi as the oscillator sees it lies
// a little above pi (a test holds it against the sine over the float phases).
template <typename T>
inline T signOfSine(T phase) {
  return ifelse(magnitude(phase) == T(1.0), -phase, phase);
}
inline double signOfSine(float phase) { return signOfSine(double(phase)); }

// The sines a bass drum's run takes at two phases side by side: for a silent
// one (kSilent) the stand-in, the cache being brought to the phase reached
// once, at the end (endBassDrumRun()); otherwise the sines, or the cache's
// where both phases stand still at its own.
template <bool kSilent>
[[gnu::always_inline]] inline Double2 sinesInRun(SineOfPhase& sine, Double2 phases) {
  if constexpr (kSilent) {
    return signOfSine(phases);
  } else {
    if (sameBits(phases, Double2(sine.phase))) return Double2(sine.value);
    const Double2 sines = sineOfPhase(phases);
    sine = {phases.second(), sines.second()};
    return sines;
  }
}

template <bool kSilent>
inline void endBassDrumRun(SineOfPhase& sine, float phase) {
  if constexpr (kSilent) sineOf(sine, phase);
}

// The bass drum's quiet cases, each a faster form of its run with the plain step's bits.
enum class BassDrumQuiet {
  kSounding,
  kSilent,     // bassDrumSilent(): its filter's input keeps only the sines' signs
  kSawtooth,   // bassDrumSawtoothAlone(): the same
  kRepeating,  // its whole state comes back after two samples, which then repeat
};

// Whether a run in that case takes its sines by their signs alone.
inline bool sinesBySign(BassDrumQuiet quiet) {
  return quiet == BassDrumQuiet::kSilent || quiet == BassDrumQuiet::kSawtooth;
}

// The two samples a repeating bass drum repeats, and where the first leaves it.
struct BassDrumRepeat {
  double first, second;
  DrumVoice afterFirst;
  SineOfPhase sineAfterFirst;
};

// Nothing but the voice's own state changes its steps within a run, so a state
// that comes back bit for bit after two samples repeats them to the run's end:
// a bass drum gets there once it has rung down to zeros after its stroke, and
// stays there until the next, for most of its samples in most patterns.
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

// The quiet case a run or a pair from here takes, short of repeating.
inline BassDrumQuiet bassDrumSignsCase(const DrumVoice& voice, const DrumSettings& s,
                                       FastForms fast) {
  if (fast.on(kSilentBassDrumSign) && bassDrumSilent(voice, s)) return BassDrumQuiet::kSilent;
  if (fast.on(kSawtoothBassDrumSign) && bassDrumSawtoothAlone(voice, s))
    return BassDrumQuiet::kSawtooth;
  return BassDrumQuiet::kSounding;
}

// The quiet case a run of `count` samples from here may take; for a repeating
// one, repeat holds what it repeats.
inline BassDrumQuiet bassDrumQuietCase(const DrumVoice& voice, const SineOfPhase& sine,
                                       const DrumSettings& s, std::uint32_t count, FastForms fast,
                                       BassDrumRepeat& repeat) {
  if (fast.on(kRepeatingBassDrum) && count >= 2 && bassDrumRepeats(voice, sine, s, repeat))
    return BassDrumQuiet::kRepeating;
  return bassDrumSignsCase(voice, s, fast);
}

inline double renderBassDrum() {
  return renderBassDrum(bassDrumVoice, bassDrumSine,
                        drumSettings(BassDrum, Sequence.blend[currentStep]));
}
