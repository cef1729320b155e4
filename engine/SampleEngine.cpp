// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#include "engine/SampleEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/BassDrumVoice.h"
#include "engine/DrumPair.h"
#include "engine/Mix.h"
#include "engine/NoiseSource.h"
#include "engine/SnareDrumVoice.h"
#include "engine/StepClock.h"
#include "output/DelayLine.h"

namespace {
// What the formulas take from the parameter records. The drums' parts depend
// on the current step's blend and are worked out again whenever a step begins.
struct MixSettings {
  bool enabled[3];
  double twoGain[3];  // 2 x gain
  DelaySettings delay;
  DrumSettings bass;
  DrumSettings snare;
  FastForms fast;
};

void setStepSettings(MixSettings& settings, const Engine& engine, int step) {
  const float blend = engine.sequence.blend[step];
  settings.bass = drumSettings(engine.bassDrum, blend);
  settings.snare = drumSettings(engine.snareDrum, blend);
}

MixSettings mixSettings(const Engine& engine, int step) {
  MixSettings settings{};
  for (int t = 0; t < 3; ++t) {
    settings.enabled[t] = engine.master.enable[t] != 0;
    settings.twoGain[t] = 2.0 * double(engine.master.gain[t]);
  }
  settings.delay = delaySettings(engine.delay.delay, engine.delay.feedback);
  settings.fast = engine.fastForms;
  setStepSettings(settings, engine, step);
  return settings;
}

void fireStepTriggers(const int* tracks, RunningState& run) {
  if (tracks[0] != 0) triggerDrum(run.bassDrumVoice);
  if (tracks[1] != 0) triggerDrum(run.snareDrumVoice);
  if (tracks[2] != 0) triggerNoise(run.noiseVoice);
  if (tracks[3] != 0) triggerSilent(run.silentVoice);
}

// Advances the step clock of run, the engine's running state or a working
// copy of it, by a sample; true when a new step begins.
inline bool advanceClock(Engine& engine, RunningState& run) {
  if (--run.samplesToNextStep != 0) return false;
  run.currentStep = (run.currentStep + 1) % kSteps;
  run.samplesToNextStep =
      engine.nextStepLength != 0 ? engine.nextStepLength : stepLength(engine.master.bpm);
  engine.nextStepLength = 0;
  // Triggers fire whether or not their track is enabled.
  fireStepTriggers(engine.sequence.steps[run.currentStep], run);
  return true;
}

// One sample through a lone drum's filter, without feedback where the chunk
// allows, and without the restart of a filter that ran away where the run is
// checked at its end instead (see advanceLadder()).
template <bool kWithoutFeedback, bool kRestartIfNotFinite>
inline double filtered(LadderFilter& filter, double u, const LadderCoefficients& c) {
  if constexpr (kWithoutFeedback)
    advanceLadderWithoutFeedback<kRestartIfNotFinite>(filter, u, c);
  else
    advanceLadder<double, kRestartIfNotFinite>(filter, u, c);
  return filter.out4;
}

// renderBassDrum() (or for a silent bass drum renderSilentBassDrum()) for count samples.
template <bool kWithoutFeedback, bool kRestartIfNotFinite>
void renderLoneBassDrumRun(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s, double* out,
                           std::uint32_t count, FastForms fast) {
  const bool silent = fast.on(kSilentBassDrumSign) && bassDrumSilent(voice, s);
  for (std::uint32_t i = 0; i < count; ++i) {
    advanceDrumOscillator(voice);
    const double sineValue = silent ? signOfSine(voice.phase) : sineOf(sine, voice.phase);
    out[i] = filtered<kWithoutFeedback, kRestartIfNotFinite>(
        voice.filter, bassDrumFilterInput(voice, sineValue, s), s.filter);
  }
  if (silent) sineOf(sine, voice.phase);
}

// renderSnareDrum() for count samples. Each sample's input is worked out a
// few samples ahead of its filter, so that the filter's chain never waits for
// the voice's steps. (The filter stays in the voice: a local copy is
// vectorised into pairs that cost more instructions than they save.)
template <bool kWithoutFeedback, bool kRestartIfNotFinite>
void renderLoneSnareDrumRun(DrumVoice& voice, const double* noise, const DrumSettings& s,
                            double* out, std::uint32_t count) {
  constexpr std::uint32_t kAhead = 4;
  double inputs[kDrumPairSamples];
  const auto filterSample = [&](std::uint32_t i) {
    // A silent input leaves the filter frozen, as renderSnareDrum() does.
    const double v = inputs[i];
    if (v == 0.0)
      out[i] = 0.0;
    else
      out[i] =
          filtered<kWithoutFeedback, kRestartIfNotFinite>(voice.filter, double(float(v)), s.filter);
  };
  std::uint32_t i = 0;
  for (; i < kAhead && i < count; ++i) inputs[i] = snareDrumFilterInput(voice, noise[i], s);
  for (i = 0; i + kAhead < count; ++i) {
    inputs[i + kAhead] = snareDrumFilterInput(voice, noise[i + kAhead], s);
    filterSample(i);
  }
  for (; i < count; ++i) filterSample(i);
}

// The runs above unchecked first: a filter whose out4 is finite at the end
// never needed the restart (a frozen sample leaves it as it was, and no step
// brings a runaway out4 back), so only a rare run is done again with it.
template <bool kWithoutFeedback>
void renderLoneBassDrum(DrumVoice& voice, SineOfPhase& sine, const DrumSettings& s, double* out,
                        std::uint32_t count, FastForms fast) {
  if (!fast.on(kUncheckedFilterRuns)) {
    renderLoneBassDrumRun<kWithoutFeedback, true>(voice, sine, s, out, count, fast);
    return;
  }
  const DrumVoice start = voice;
  const SineOfPhase sineAtStart = sine;
  renderLoneBassDrumRun<kWithoutFeedback, false>(voice, sine, s, out, count, fast);
  if (!std::isfinite(voice.filter.out4)) [[unlikely]] {
    voice = start;
    sine = sineAtStart;
    renderLoneBassDrumRun<kWithoutFeedback, true>(voice, sine, s, out, count, fast);
  }
}

template <bool kWithoutFeedback>
void renderLoneSnareDrum(DrumVoice& voice, const double* noise, const DrumSettings& s, double* out,
                         std::uint32_t count, FastForms fast) {
  if (!fast.on(kUncheckedFilterRuns)) {
    renderLoneSnareDrumRun<kWithoutFeedback, true>(voice, noise, s, out, count);
    return;
  }
  const DrumVoice start = voice;
  renderLoneSnareDrumRun<kWithoutFeedback, false>(voice, noise, s, out, count);
  if (!std::isfinite(voice.filter.out4)) [[unlikely]] {
    voice = start;
    renderLoneSnareDrumRun<kWithoutFeedback, true>(voice, noise, s, out, count);
  }
}

// The drums' part of renderSample()'s mix at every sample of a chunk (+0 where
// neither drum is enabled). True when a sum is -0, whose sign a zero noise
// sample would show. Beside it, the quiet noise voice's envelope, whose chain
// of roundings this work overlaps, and a silent snare's steps, if given, whose
// chain hides the mix's.
template <bool kBass, bool kSnare, bool kMovingSnare>
bool mixDrums(const MixSettings& s, const double* bass, const double* snare, float* mix,
              std::uint32_t count, BesideEnvelope& quietNoise, DrumVoice& snareVoice, bool lanes) {
  // Each sum rounded as the accumulator takes it.
  const auto drumsAt = [&]<typename T>(const auto& load, T bassGain, T snareGain) {
    if constexpr (kBass && kSnare)
      return mixIn(roundToSingle(mixFirst(bassGain, load(bass))), snareGain, load(snare));
    else if constexpr (kBass)
      return mixFirst(bassGain, load(bass));
    else if constexpr (kSnare)
      return mixIn(T(0.0), snareGain, load(snare));
    else
      return T(0.0);
  };
  BesideEnvelope noise = quietNoise;
  bool negativeZero = false;
  std::uint32_t i = 0;
  if (lanes && !kMovingSnare) {
    // Two samples at a time, by the same operations in each lane.
    const Double2 bassGain(s.twoGain[0]), snareGain(s.twoGain[1]);
    SinglesStore store;
    for (; i + 2 <= count; i += 2) {
      noise.step(i);
      noise.step(i + 1);
      store.store(mix + i, drumsAt([&](const double* p) { return loadDoubles(p + i); }, bassGain,
                                   snareGain));
    }
    negativeZero = store.storedNegativeZero();
  }
  for (; i < count; ++i) {
    if constexpr (kMovingSnare) advanceSilentSnareDrum(snareVoice);
    noise.step(i);
    mix[i] = float(drumsAt([&](const double* p) { return p[i]; }, s.twoGain[0], s.twoGain[1]));
    negativeZero |= std::bit_cast<std::uint32_t>(mix[i]) == 0x80000000u;
  }
  quietNoise = noise;
  return negativeZero;
}

// renderSample() for `count` samples of one step, after the clock and before
// the delay line, in passes that each keep their own state in registers: the
// noise draws the snare needs, the drums (paired in one register's lanes while
// both sound), the mix, and the noise voice. Each voice sees exactly the values it would
// sample by sample; only the interleaving of independent work differs. What
// cannot change a sample is skipped: a snare at rest, a bass drum whose samples
// repeat, and a noise voice that has decayed to zero, whose draws are then
// jumped over.
constexpr std::uint32_t kChunk = kDrumPairSamples;

// The mix of count samples into mix; the delay line is the caller's.
void renderVoiceChunk(RunningState& run, const MixSettings& s, float* mix, std::uint32_t count) {
  // At each sample the snare draws first, then the noise voice. Draws that
  // change nothing (a silent snare's, an inaudible noise voice's but its last
  // two) are jumped over.
  const std::uint32_t drawsPerSample = (s.enabled[1] ? 1u : 0u) + (s.enabled[2] ? 1u : 0u);
  const std::uint32_t noiseStart = run.noiseState;
  const FastForms fast = s.fast;
  // No trigger falls inside a chunk, so a quiet case at its start holds throughout.
  const SnareQuiet snareQuiet = s.enabled[1] && fast.on(kSilentSnare)
                                    ? snareQuietCase(run.snareDrumVoice, s.snare)
                                    : SnareQuiet::kSounding;
  const bool snareSounds = s.enabled[1] && snareQuiet == SnareQuiet::kSounding;
  const bool snareMoves = snareQuiet == SnareQuiet::kSilent;
  // An inaudible noise voice's samples need working out only from here on,
  // unless the mix turns out to be -0 somewhere.
  const std::uint32_t noiseFrom = s.enabled[2] && fast.on(kInaudibleNoise) &&
                                          noiseVoiceInaudible(run.noiseVoice, s.twoGain[2]) &&
                                          count > 2
                                      ? count - 2
                                      : 0;
  double draws[2 * kChunk];
  double snareNoise[kChunk];
  static constexpr double kNoNoise[kChunk] = {};
  const bool noiseLanes = fast.on(kNoiseLanes);
  if (snareSounds)
    whiteNoiseBlock(run.noiseState, snareNoise, noiseFrom, drawsPerSample, noiseLanes);
  else
    skipWhiteNoise(run.noiseState, drawsPerSample * noiseFrom);
  if (snareSounds || s.enabled[2])
    whiteNoiseBlock(run.noiseState, draws + drawsPerSample * noiseFrom,
                    drawsPerSample * (count - noiseFrom), 1, noiseLanes);
  else
    skipWhiteNoise(run.noiseState, drawsPerSample * (count - noiseFrom));
  // (A copy when the snare draws alone: the compiler does not always see it.)
  if (snareSounds && drawsPerSample == 1)
    std::copy(draws + noiseFrom, draws + count, snareNoise + noiseFrom);
  else if (snareSounds)
    for (std::uint32_t i = noiseFrom; i < count; ++i) snareNoise[i] = draws[2 * i];

  // The quiet noise voice's envelope after noiseFrom samples (a silent one's
  // stays +0), stepped beside other work whose chains of roundings are long
  // enough to hide its own: the paired drums' if they take it, else the mix.
  BesideEnvelope quietNoise = {run.noiseVoice.amp, run.noiseVoice.decay,
                               noiseVoiceSilent(run.noiseVoice) ? 0 : noiseFrom};
  if (!fast.on(kQuietNoiseBeside)) {
    for (std::uint32_t i = 0; i < quietNoise.steps; ++i) quietNoise.step(i);
    quietNoise.steps = 0;
  }
  double bass[kChunk];
  double snare[kChunk];
  DrumVoice snareVoice = run.snareDrumVoice;
  // A silent snare moving on its own is stepped in the mix's pass, beside the
  // quiet noise voice's envelope: their chains of roundings then overlap.
  bool snareMovesInMix = false;
  {
    DrumVoice bassVoice = run.bassDrumVoice;
    SineOfPhase sine = run.bassDrumSine;
    const bool bassRuns =
        s.enabled[0] && !(fast.on(kRepeatingBassDrum) &&
                          renderRepeatingBassDrum(bassVoice, sine, s.bass, bass, count));
    const bool withoutFeedback = fast.on(kFilterWithoutFeedback);
    if (bassRuns && (snareSounds || snareMoves) && fast.on(kDrumPair)) {
      renderDrumPair({bassVoice, sine, s.bass, bass},
                     {snareVoice, snareSounds ? snareNoise : kNoNoise, s.snare, snare}, count, fast,
                     &quietNoise);
    } else {
      if (bassRuns && withoutFeedback && ladderWithoutFeedback(bassVoice.filter, s.bass.filter))
        renderLoneBassDrum<true>(bassVoice, sine, s.bass, bass, count, fast);
      else if (bassRuns)
        renderLoneBassDrum<false>(bassVoice, sine, s.bass, bass, count, fast);
      if (snareSounds && withoutFeedback &&
          ladderWithoutFeedback(snareVoice.filter, s.snare.filter)) {
        renderLoneSnareDrum<true>(snareVoice, snareNoise, s.snare, snare, count, fast);
      } else if (snareSounds) {
        renderLoneSnareDrum<false>(snareVoice, snareNoise, s.snare, snare, count, fast);
      } else if (s.enabled[1]) {
        snareMovesInMix = snareMoves && fast.on(kSilentSnareInMix);
        if (snareMoves && !snareMovesInMix)
          for (std::uint32_t i = 0; i < count; ++i) advanceSilentSnareDrum(snareVoice);
        std::fill(snare, snare + count, 0.0);
      }
    }
    run.bassDrumVoice = bassVoice;
    run.bassDrumSine = sine;
  }

  const bool mixLanes = fast.on(kMixLanes);
  bool negativeZeroMix;
  const auto mixWith = [&]<bool kBass, bool kSnare, bool kMovingSnare>() {
    negativeZeroMix = mixDrums<kBass, kSnare, kMovingSnare>(s, bass, snare, mix, count, quietNoise,
                                                            snareVoice, mixLanes);
  };
  if (snareMovesInMix && s.enabled[0])
    mixWith.template operator()<true, true, true>();
  else if (snareMovesInMix)
    mixWith.template operator()<false, true, true>();
  else if (s.enabled[0] && s.enabled[1])
    mixWith.template operator()<true, true, false>();
  else if (s.enabled[0])
    mixWith.template operator()<true, false, false>();
  else if (s.enabled[1])
    mixWith.template operator()<false, true, false>();
  else
    mixWith.template operator()<false, false, false>();
  run.snareDrumVoice = snareVoice;

  if (s.enabled[2]) {
    NoiseVoice voice = run.noiseVoice;
    std::uint32_t from = noiseFrom;
    if (from > 0 && negativeZeroMix) {
      // A -0 mix shows the sign of a zero sample: every draw is needed after all.
      run.noiseState = noiseStart;
      whiteNoiseBlock(run.noiseState, draws, drawsPerSample * count, 1, noiseLanes);
      from = 0;
    }
    // An inaudible voice's samples change no mix: only its envelope and its
    // last two x need working out.
    if (from > 0) voice.amp = quietNoise.amp;
    for (std::uint32_t i = from; i < count; ++i) {
      const float y = renderNoise(voice, draws[drawsPerSample * i + drawsPerSample - 1]);
      if (from == 0) mix[i] = float(mixIn(double(mix[i]), s.twoGain[2], double(y)));
    }
    run.noiseVoice = voice;
  }
}
}  // namespace

// The plain form, read straight off the formulas, that every faster path is
// tested against.
double renderSample(Engine& engine) {
  RunningState& run = engine.running;
  advanceClock(engine, run);
  const float blend = engine.sequence.blend[run.currentStep];
  const MasterParams& master = engine.master;
  // A disabled track's voice is not run at all: it stands still, noise draws included.
  float mix = 0.0f;
  if (master.enable[0] != 0)
    mix = float(mixFirst(
        2.0 * double(master.gain[0]),
        renderBassDrum(run.bassDrumVoice, run.bassDrumSine, drumSettings(engine.bassDrum, blend))));
  if (master.enable[1] != 0) {
    // Drawn at every sample the snare renders, before the noise voice draws.
    const double n = whiteNoise(run.noiseState);
    mix =
        float(mixIn(double(mix), 2.0 * double(master.gain[1]),
                    renderSnareDrum(run.snareDrumVoice, n, drumSettings(engine.snareDrum, blend))));
  }
  if (master.enable[2] != 0)
    mix = float(mixIn(double(mix), 2.0 * double(master.gain[2]),
                      double(renderNoise(run.noiseVoice, run.noiseState))));
  // The mix passes through the output stage's delay line, which each engine
  // carries with it.
  return processDelay(engine.delayLine, mix, engine.delay.delay, engine.delay.feedback);
}

// The block form works on a copy of the running state and of the delay line's
// write index (its entries stay in place): stores to the line cannot touch a
// local, so the compiler may keep them in registers.
void renderSamples(Engine& engine, double* out, std::uint32_t count) {
  RunningState run = engine.running;
  std::uint32_t writeIndex = engine.delayLine.writeIndex;
  float* const delayEntries = engine.delayLine.entries;
  MixSettings settings = mixSettings(engine, run.currentStep);
  std::uint32_t done = 0;
  while (done < count) {
    // The first sample of a run advances the clock and may begin a step; the
    // samplesToNextStep - 1 after it only count down.
    if (advanceClock(engine, run)) setStepSettings(settings, engine, run.currentStep);
    std::uint32_t length = count - done;
    if (length > run.samplesToNextStep) length = run.samplesToNextStep;
    if (length > kChunk) length = kChunk;
    run.samplesToNextStep -= length - 1;
    float mix[kChunk];
    renderVoiceChunk(run, settings, mix, length);
    if (settings.fast.on(kDelayRuns))
      processDelayBlock(delayEntries, mix, out + done, length, settings.delay, writeIndex);
    else
      for (std::uint32_t i = 0; i < length; ++i)
        out[done + i] = processDelay(delayEntries, mix[i], settings.delay, writeIndex);
    done += length;
  }
  engine.running = run;
  engine.delayLine.writeIndex = writeIndex;
}

double renderSample() { return renderSample(globalEngine); }

void renderSamples(double* out, std::uint32_t count) { renderSamples(globalEngine, out, count); }
