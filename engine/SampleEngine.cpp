// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#include "engine/SampleEngine.h"

#include <bit>

#include "engine/BassDrumVoice.h"
#include "engine/Mix.h"
#include "engine/NoiseSource.h"
#include "engine/SnareDrumVoice.h"
#include "engine/StepClock.h"
#include "engine/TrackRuns.h"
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

// The drums' part of renderSample()'s mix at every sample of a run (+0 where
// neither drum is enabled), two samples at a time where lanes allows. True
// when a sum is -0, whose sign a zero noise sample would show.
template <bool kBass, bool kSnare>
bool mixDrums(const MixSettings& s, const double* bass, const double* snare, float* mix,
              std::uint32_t count, bool lanes) {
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
  bool negativeZero = false;
  std::uint32_t i = 0;
  if (lanes) {
    const Double2 bassGain(s.twoGain[0]), snareGain(s.twoGain[1]);
    SinglesStore store;
    for (; i + 2 <= count; i += 2)
      store.store(mix + i, drumsAt([&](const double* p) { return loadDoubles(p + i); }, bassGain,
                                   snareGain));
    negativeZero = store.storedNegativeZero();
  }
  for (; i < count; ++i) {
    mix[i] = float(drumsAt([&](const double* p) { return p[i]; }, s.twoGain[0], s.twoGain[1]));
    negativeZero |= std::bit_cast<std::uint32_t>(mix[i]) == 0x80000000u;
  }
  return negativeZero;
}

// renderSample() for `count` samples of one step, after the clock and before
// the delay line: each track's voice in a run of its own (both drums paired in
// the lanes of Double2 while both sound), then the mix. Each voice sees exactly
// the values it would sample by sample; only the order of independent work differs.
void renderVoiceChunk(RunningState& run, const MixSettings& s, float* mix, std::uint32_t count) {
  const FastForms fast = s.fast;
  // At each sample the snare draws first, then the noise voice; a disabled
  // track's voice stands still and draws nothing.
  const std::uint32_t noiseStart = run.noiseState;
  const std::uint32_t drawsPerSample = (s.enabled[1] ? 1u : 0u) + (s.enabled[2] ? 1u : 0u);
  // Each voice's quiet case, by its own table.
  BassDrumRepeat repeat;
  const BassDrumQuiet bassQuiet =
      s.enabled[0]
          ? bassDrumQuietCase(run.bassDrumVoice, run.bassDrumSine, s.bass, count, fast, repeat)
          : BassDrumQuiet::kSounding;
  const SnareQuiet snareQuiet =
      s.enabled[1] ? snareQuietCase(run.snareDrumVoice, s.snare, fast) : SnareQuiet::kAtRest;
  const bool snareSounds = s.enabled[1] && snareQuiet == SnareQuiet::kSounding;

  double snareNoise[kRunSamples];
  if (snareSounds)
    whiteNoiseDraws(noiseStart, 1, drawsPerSample, snareNoise, count, fast.on(kNoiseLanes));
  // An audible noise voice's samples are worked out beside the bass drum's
  // filter when it runs (alone or paired), whose chain leaves time for them
  // (beside the lone snare's they cost more than they save).
  const bool bassRuns = s.enabled[0] && bassQuiet != BassDrumQuiet::kRepeating;
  const NoiseQuiet noiseQuiet =
      s.enabled[2] ? noiseQuietCase(run.noiseVoice, s.twoGain[2], fast) : NoiseQuiet::kAudible;
  const bool noiseBeside = s.enabled[2] && noiseQuiet == NoiseQuiet::kAudible &&
                           bassRuns && fast.on(kNoiseBesideDrums);
  double noiseDraws[kRunSamples];
  float noiseSamples[kRunSamples];
  NoiseBeside noise{};
  if (noiseBeside) {
    whiteNoiseDraws(noiseStart, drawsPerSample, drawsPerSample, noiseDraws, count,
                    fast.on(kNoiseLanes));
    noise = {noiseDraws, noiseSamples};
  }
  double bass[kRunSamples];
  double snare[kRunSamples];
  if (bassRuns && snareSounds && fast.on(kDrumPair)) {
    renderDrumPair(
        {run.bassDrumVoice, run.bassDrumSine, s.bass, sinesBySign(bassQuiet), bass},
        {run.snareDrumVoice, snareNoise, s.snare, snare}, count, fast, &run.noiseVoice, noise);
  } else {
    if (s.enabled[0])
      renderBassDrumRun(run.bassDrumVoice, run.bassDrumSine, s.bass, bassQuiet, repeat, bass, count,
                        fast, &run.noiseVoice, noise);
    if (s.enabled[1])
      renderSnareDrumRun(run.snareDrumVoice, snareQuiet, snareNoise, s.snare, snare, count, fast);
  }

  const bool lanes = fast.on(kMixLanes);
  bool negativeZero;
  if (s.enabled[0] && s.enabled[1])
    negativeZero = mixDrums<true, true>(s, bass, snare, mix, count, lanes);
  else if (s.enabled[0])
    negativeZero = mixDrums<true, false>(s, bass, snare, mix, count, lanes);
  else if (s.enabled[1])
    negativeZero = mixDrums<false, true>(s, bass, snare, mix, count, lanes);
  else
    negativeZero = mixDrums<false, false>(s, bass, snare, mix, count, lanes);
  if (noiseBeside)
    mixNoiseSamples(noiseSamples, s.twoGain[2], mix, count);
  else if (s.enabled[2])
    mixNoiseRun(run.noiseVoice, noiseQuiet, noiseStart, drawsPerSample, negativeZero, s.twoGain[2],
                mix, count, fast);
  skipWhiteNoise(run.noiseState, drawsPerSample * count);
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
    if (length > kRunSamples) length = kRunSamples;
    run.samplesToNextStep -= length - 1;
    float mix[kRunSamples];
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

void strikeTrack(Engine& engine, int track) {
  RunningState& run = engine.running;
  if (track == 0) triggerDrum(run.bassDrumVoice);
  if (track == 1) triggerDrum(run.snareDrumVoice);
  if (track == 2) triggerNoise(run.noiseVoice);
}

int struckTrack(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || (bytes[0] & 0xF0) != 0x90 || bytes[2] == 0) return -1;
  for (int track = 0; track < 3; ++track)
    if (bytes[1] == kTrackNotes[track]) return track;
  return -1;
}
