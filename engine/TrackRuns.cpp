// The tracks' runs: a lone drum's steps and filter in one loop, unchecked for a runaway filter
// until the end; the noise voice's draws taken once its quiet case is known.
#include "engine/TrackRuns.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/Mix.h"

// GCC packs a filter's eight values two to a register in a lone drum's loop,
// and unpacks them at every sample: more work than the samples' own in a loop
// that runs at its work's pace, not at a chain's.
#if defined(__GNUC__) && !defined(__clang__)
#define VIMBREL_UNPAIRED [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define VIMBREL_UNPAIRED
#endif

namespace {
// renderBassDrum() for count samples; a silent one takes its sines' signs.
// Each input is worked out two samples at a time, the sines side by side,
// a pair ahead of its filter, so that the filter's chain never waits for them;
// or (kOneByOne) with the plain step's cache, sample by sample.
//
// Each works on locals, which no store to out can touch, so that the voice
// stays in registers, in a function of its own for each form (below), so that
// the compiler inlines every step into it.
template <bool kSilent, bool kOneByOne, bool kNoise, bool kWithoutFeedback,
          bool kRestartIfNotFinite, bool kZeros>
[[gnu::always_inline]] inline void bassDrumStepsInline(DrumVoice& voiceToStep,
                                                       SineOfPhase& sineToStep,
                                                       NoiseVoice& noiseToStep,
                                                       const NoiseBeside& noise,
                                                       const DrumSettings& settings, double* out,
                                                       std::uint32_t count) {
  const DrumSettings s = settings;
  const auto weights = bassDrumWeights<Double2>(s);
  DrumVoice voice = voiceToStep;
  NoiseVoice noiseVoice = noiseToStep;
  SineOfPhase sine = sineToStep;
  if constexpr (kZeros) {
    ZeroLadder filter(voice.filter, s.filter);
    for (std::uint32_t i = 0; i < count; ++i) {
      advanceDrumOscillator(voice);
      out[i] = filter.advance(bassDrumFilterInput(voice, signOfSine(voice.phase), s));
      if constexpr (kNoise) noise.out[i] = renderNoise(noiseVoice, noise.draws[i]);
    }
    filter.storeTo(voice.filter);
    endBassDrumRun<true>(sine, voice.phase);
    sineToStep = sine;
    voiceToStep = voice;
    noiseToStep = noiseVoice;
    return;
  }
  if constexpr (kOneByOne) {
    for (std::uint32_t i = 0; i < count; ++i) {
      advanceDrumOscillator(voice);
      const double u = bassDrumFilterInput(
          voice, kSilent ? signOfSine(voice.phase) : sineOf(sine, voice.phase), s);
      advanceLadderInRun<kWithoutFeedback, kRestartIfNotFinite>(voice.filter, u, s.filter);
      out[i] = voice.filter.out4;
      if constexpr (kNoise) noise.out[i] = renderNoise(noiseVoice, noise.draws[i]);
    }
    endBassDrumRun<kSilent>(sine, voice.phase);
    sineToStep = sine;
    voiceToStep = voice;
    noiseToStep = noiseVoice;
    return;
  }
  double inputs[kRunSamples + 1];
  std::uint32_t filtered = 0;
  constexpr std::uint32_t kSinesAhead = 2;
  for (std::uint32_t i = 0; i < count; i += 2) {
    // The last sample alone takes both lanes.
    advanceDrumOscillator(voice);
    const float phase = voice.phase, amp = voice.amp;
    if (i + 1 < count) advanceDrumOscillator(voice);
    const Double2 phases(double(phase), double(voice.phase));
    const Double2 sines = sinesInRun<kSilent>(sine, phases);
    storeDoubles(inputs + i, bassDrumFilterInput(sines, phases, Double2(double(amp), double(voice.amp)),
                                                 weights));
    for (; filtered + kSinesAhead < i; ++filtered) {
      advanceLadderInRun<kWithoutFeedback, kRestartIfNotFinite>(voice.filter, inputs[filtered],
                                                                s.filter);
      out[filtered] = voice.filter.out4;
    }
    if constexpr (kNoise) {
      noise.out[i] = renderNoise(noiseVoice, noise.draws[i]);
      if (i + 1 < count) noise.out[i + 1] = renderNoise(noiseVoice, noise.draws[i + 1]);
    }
  }
  for (; filtered < count; ++filtered) {
    advanceLadderInRun<kWithoutFeedback, kRestartIfNotFinite>(voice.filter, inputs[filtered],
                                                              s.filter);
    out[filtered] = voice.filter.out4;
  }
  endBassDrumRun<kSilent>(sine, voice.phase);
  sineToStep = sine;
  voiceToStep = voice;
  noiseToStep = noiseVoice;
}

// Sample by sample (a sawtooth alone, say) the packing saves more than it
// costs; in pairs, it costs more.
template <bool kSilent, bool kOneByOne, bool kNoise, bool kWithoutFeedback,
          bool kRestartIfNotFinite, bool kZeros = false>
[[gnu::noinline]] void bassDrumSteps(DrumVoice& voice, SineOfPhase& sine, NoiseVoice& noiseVoice,
                                     const NoiseBeside& noise, const DrumSettings& s, double* out,
                                     std::uint32_t count) {
  bassDrumStepsInline<kSilent, kOneByOne, kNoise, kWithoutFeedback, kRestartIfNotFinite, kZeros>(
      voice, sine, noiseVoice, noise, s, out, count);
}

template <bool kSilent, bool kNoise, bool kWithoutFeedback, bool kRestartIfNotFinite>
[[gnu::noinline]] VIMBREL_UNPAIRED void bassDrumStepsInPairs(DrumVoice& voice, SineOfPhase& sine,
                                                            NoiseVoice& noiseVoice,
                                                            const NoiseBeside& noise,
                                                            const DrumSettings& s, double* out,
                                                            std::uint32_t count) {
  bassDrumStepsInline<kSilent, false, kNoise, kWithoutFeedback, kRestartIfNotFinite, false>(
      voice, sine, noiseVoice, noise, s, out, count);
}

// renderSnareDrum() for count samples, each input worked out a few samples
// ahead of its filter so that the filter's chain never waits for the steps.
template <bool kWithoutFeedback, bool kRestartIfNotFinite>
[[gnu::noinline]] VIMBREL_UNPAIRED void snareDrumSteps(DrumVoice& voiceToStep, const double* noise,
                                      const DrumSettings& settings, double* out,
                                      std::uint32_t count) {
  const DrumSettings s = settings;
  DrumVoice voice = voiceToStep;
  constexpr std::uint32_t kAhead = 4;
  double inputs[kRunSamples];
  const auto filterSample = [&](std::uint32_t i) {
    out[i] = snareDrumFiltered<kRestartIfNotFinite, kWithoutFeedback>(voice.filter, inputs[i],
                                                                      s.filter);
  };
  std::uint32_t i = 0;
  for (; i < kAhead && i < count; ++i) inputs[i] = snareDrumFilterInput(voice, noise[i], s);
  for (i = 0; i + kAhead < count; ++i) {
    inputs[i + kAhead] = snareDrumFilterInput(voice, noise[i + kAhead], s);
    filterSample(i);
  }
  for (; i < count; ++i) filterSample(i);
  voiceToStep = voice;
}

}  // namespace

void renderBassDrumRun(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s,
                       BassDrumQuiet quiet, const BassDrumRepeat& repeat, double* out,
                       std::uint32_t count, FastForms fast, NoiseVoice* noiseVoice,
                       NoiseBeside noise) {
  assert(count <= kRunSamples && "run longer than the buffers");
  if (quiet == BassDrumQuiet::kRepeating) {
    if (noise.draws) renderNoiseRun(*noiseVoice, noise, 0, count);
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
      out[i] = repeat.first;
      out[i + 1] = repeat.second;
    }
    if (count % 2 != 0) {
      out[count - 1] = repeat.first;
      voice = repeat.afterFirst;
      sine = repeat.sineAfterFirst;
    }
    return;
  }
  // A silent one whose filter has rung down to zeros keeps them zeros, and
  // their signs are all there is to work out.
  if (quiet == BassDrumQuiet::kSilent && fast.on(kZeroFilterSigns) &&
      ladderHoldsZeros(voice.filter, s.filter)) {
    NoiseVoice unused;
    if (noise.draws)
      bassDrumSteps<true, true, true, false, false, true>(voice, sine, *noiseVoice, noise, s, out,
                                                          count);
    else
      bassDrumSteps<true, true, false, false, false, true>(voice, sine, unused, noise, s, out,
                                                           count);
    return;
  }
  struct State {
    DrumVoice voice;
    SineOfPhase sine;
    NoiseVoice noise;
  } state{voice, sine, noise.draws ? *noiseVoice : NoiseVoice{}};
  // A silent one's input is a zero at every sample, whose sign the bits give
  // no sooner than the products do: it keeps the general form.
  const bool withoutFeedback = fast.on(kFiltersWithoutFeedback) &&
                               quiet != BassDrumQuiet::kSilent &&
                               ladderWithoutFeedback(voice.filter, s.filter);
  // Without sines to work out (silent, or its pitch at rest, the cache serving
  // every sample), the samples go one by one, with fewer steps than in pairs.
  const bool oneByOne = sinesBySign(quiet) || bassDrumPitchAtRest(voice);
  const auto run = [&]<bool kSilent, bool kNoise, bool kWithoutFeedback>() {
    runUncheckedFirst(
        fast.on(kUncheckedFilterRuns), state, state.voice.filter.out4,
        [&]<bool kRestartIfNotFinite>() {
          if (oneByOne)
            bassDrumSteps<kSilent, true, kNoise, kWithoutFeedback, kRestartIfNotFinite>(
                state.voice, state.sine, state.noise, noise, s, out, count);
          else
            bassDrumStepsInPairs<kSilent, kNoise, kWithoutFeedback, kRestartIfNotFinite>(
                state.voice, state.sine, state.noise, noise, s, out, count);
        });
  };
  const auto withNoise = [&]<bool kSilent, bool kNoise>() {
    withoutFeedback ? run.template operator()<kSilent, kNoise, true>()
                    : run.template operator()<kSilent, kNoise, false>();
  };
  const auto bySign = [&]<bool kSilent>() {
    noise.draws ? withNoise.template operator()<kSilent, true>()
                : withNoise.template operator()<kSilent, false>();
  };
  sinesBySign(quiet) ? bySign.template operator()<true>() : bySign.template operator()<false>();
  voice = state.voice;
  sine = state.sine;
  if (noise.draws) *noiseVoice = state.noise;
}

void renderSnareDrumRun(DrumVoice& voice, SnareQuiet quiet, const double* noise,
                        const DrumSettings& s, double* out, std::uint32_t count, FastForms fast) {
  assert(count <= kRunSamples && "run longer than the buffers");
  if (quiet != SnareQuiet::kSounding) {
    // Every sample 0; a silent snare's pitch and phase still move.
    if (quiet == SnareQuiet::kSilent)
      for (std::uint32_t i = 0; i < count; ++i) advanceSilentSnareDrum(voice);
    std::fill(out, out + count, 0.0);
    return;
  }
  const auto run = [&]<bool kWithoutFeedback>() {
    runUncheckedFirst(fast.on(kUncheckedFilterRuns), voice, voice.filter.out4,
                      [&]<bool kRestartIfNotFinite>() {
                        snareDrumSteps<kWithoutFeedback, kRestartIfNotFinite>(voice, noise, s, out,
                                                                              count);
                      });
  };
  if (fast.on(kFiltersWithoutFeedback) && ladderWithoutFeedback(voice.filter, s.filter))
    run.template operator()<true>();
  else
    run.template operator()<false>();
}

void mixNoiseSamples(const float* noise, double twoGain, float* mix, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    mix[i] = float(mixIn(double(mix[i]), twoGain, double(noise[i])));
}

void mixNoiseRun(NoiseVoice& voice, NoiseQuiet quiet, std::uint32_t noiseStart,
                 std::uint32_t drawsPerSample, bool mixHasNegativeZero, double twoGain, float* mix,
                 std::uint32_t count, FastForms fast) {
  assert(count <= kRunSamples && "run longer than the buffers");
  // An inaudible voice adds zeros, which change no mix but a -0 one: only its
  // envelope and its last two values need working out (a silent one's envelope stays).
  const std::uint32_t from =
      quiet == NoiseQuiet::kInaudible && !mixHasNegativeZero && count > 2 ? count - 2 : 0;
  if (from > 0 && !noiseVoiceSilent(voice)) {
    // A chain of roundings, one product after another: unrolled, it costs its multiplies alone.
    float amp = voice.amp;
#pragma GCC unroll 8
    for (std::uint32_t i = 0; i < from; ++i) amp = decayedNoiseAmp(amp, voice.decay);
    voice.amp = amp;
  }
  double draws[kRunSamples];
  whiteNoiseDraws(noiseStart, drawsPerSample * (from + 1), drawsPerSample, draws, count - from,
                  fast.on(kNoiseLanes));
  if (from > 0) {
    renderNoise(voice, draws[0]);
    renderNoise(voice, draws[1]);
    return;
  }
  // A local voice, which no store to mix can touch, keeps its envelope's chain in registers.
  NoiseVoice v = voice;
  for (std::uint32_t i = 0; i < count; ++i)
    mix[i] = float(mixIn(double(mix[i]), twoGain, double(renderNoise(v, draws[i]))));
  voice = v;
}
