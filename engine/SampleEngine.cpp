// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#include "engine/SampleEngine.h"

#include <algorithm>

#include "engine/BassDrumVoice.h"
#include "engine/DrumPair.h"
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
};

void setStepSettings(MixSettings& settings, int step) {
  const float blend = Sequence.blend[step];
  settings.bass = drumSettings(BassDrum, blend);
  settings.snare = drumSettings(SnareDrum, blend);
}

MixSettings mixSettings(int step) {
  MixSettings settings{};
  for (int t = 0; t < 3; ++t) {
    settings.enabled[t] = Master.enable[t] != 0;
    settings.twoGain[t] = 2.0 * double(Master.gain[t]);
  }
  settings.delay = delaySettings(Delay.delay, Delay.feedback);
  setStepSettings(settings, step);
  return settings;
}

void fireStepTriggers(const int* tracks, RunningState& run) {
  if (tracks[0] != 0) triggerDrum(run.bassDrumVoice);
  if (tracks[1] != 0) triggerDrum(run.snareDrumVoice);
  if (tracks[2] != 0) triggerNoise(run.noiseVoice);
  if (tracks[3] != 0) triggerSilent(run.silentVoice);
}

// Advances the step clock by a sample; true when a new step begins.
inline bool advanceClock(RunningState& run) {
  if (--run.samplesToNextStep != 0) return false;
  run.currentStep = (run.currentStep + 1) % kSteps;
  run.samplesToNextStep = stepLength(Master.bpm);
  // Triggers fire whether or not their track is enabled.
  fireStepTriggers(Sequence.steps[run.currentStep], run);
  return true;
}

// renderSample() for `count` samples of one step, after the clock, in three passes that each
// keep their own state in registers: the noise draws and the noise voice, then
// the drums (paired in one register's lanes while both sound, else one after
// the other in one loop, so that their filters' long chains overlap), then the
// mix and the delay line. Each voice sees exactly the values it would sample
// by sample; only the interleaving of independent work differs.
constexpr std::uint32_t kChunk = kDrumPairSamples;

void renderVoiceChunk(RunningState& run, std::uint32_t& delayWriteIndex, const MixSettings& s,
                      double* out, std::uint32_t count) {
  double snareNoise[kChunk];
  float noise[kChunk];
  double bass[kChunk];
  double snare[kChunk];
  {
    // At each sample the snare draws first, then the noise voice.
    double draws[2 * kChunk];
    if (s.enabled[1] && s.enabled[2]) {
      whiteNoiseBlock(run.noiseState, draws, 2 * count);
      for (std::uint32_t i = 0; i < count; ++i) snareNoise[i] = draws[2 * i];
    } else if (s.enabled[1]) {
      whiteNoiseBlock(run.noiseState, snareNoise, count);
    } else if (s.enabled[2]) {
      whiteNoiseBlock(run.noiseState, draws, count);
    }
    if (s.enabled[2]) {
      const std::uint32_t stride = s.enabled[1] ? 2 : 1;
      NoiseVoice voice = run.noiseVoice;
      for (std::uint32_t i = 0; i < count; ++i)
        noise[i] = renderNoise(voice, draws[stride * i + stride - 1]);
      run.noiseVoice = voice;
    }
  }
  {
    DrumVoice bassVoice = run.bassDrumVoice;
    SineOfPhase sine = run.bassDrumSine;
    DrumVoice snareVoice = run.snareDrumVoice;
    // No trigger falls inside a chunk, so a snare at rest at its start stays
    // there: its samples are 0 and need not be worked out one by one.
    const bool snareRuns = s.enabled[1] && !snareDrumAtRest(snareVoice, s.snare);
    if (s.enabled[1] && !snareRuns) std::fill(snare, snare + count, 0.0);
    if (s.enabled[0] && snareRuns) {
      renderDrumPair({bassVoice, sine, s.bass, bass}, {snareVoice, snareNoise, s.snare, snare},
                     count);
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        if (s.enabled[0]) bass[i] = renderBassDrum(bassVoice, sine, s.bass);
        if (snareRuns) snare[i] = renderSnareDrum(snareVoice, snareNoise[i], s.snare);
      }
    }
    run.bassDrumVoice = bassVoice;
    run.bassDrumSine = sine;
    run.snareDrumVoice = snareVoice;
  }
  float mix[kChunk];
  for (std::uint32_t i = 0; i < count; ++i) {
    float sum = 0.0f;
    if (s.enabled[0]) sum = float(s.twoGain[0] * bass[i]);
    if (s.enabled[1]) sum = float(double(sum) + s.twoGain[1] * snare[i]);
    if (s.enabled[2]) sum = float(double(sum) + s.twoGain[2] * double(noise[i]));
    mix[i] = sum;
  }
  processDelayBlock(mix, out, count, s.delay, delayWriteIndex);
}
}  // namespace

// The plain form, read straight off the formulas, that every faster path is
// tested against.
double renderSample() {
  advanceClock(runningState);
  // A disabled track's voice is not run at all: it stands still, noise draws included.
  float mix = 0.0f;
  if (Master.enable[0] != 0) mix = float(2.0 * double(Master.gain[0]) * renderBassDrum());
  if (Master.enable[1] != 0)
    mix = float(double(mix) + 2.0 * double(Master.gain[1]) * renderSnareDrum());
  if (Master.enable[2] != 0)
    mix = float(double(mix) + 2.0 * double(Master.gain[2]) * double(renderNoise()));
  // The engine's sample step ends in the output stage's delay line: this one
  // dependency back up the layout is the design (the mix passes through it).
  return processDelay(mix, Delay.delay, Delay.feedback);
}

// The block form works on a copy of the running state and of the delay line's
// write index (its entries stay in place): stores to the line cannot touch a
// local, so the compiler may keep them in registers.
void renderSamples(double* out, std::uint32_t count) {
  RunningState run = runningState;
  std::uint32_t writeIndex = delayWriteIndex;
  MixSettings settings = mixSettings(run.currentStep);
  std::uint32_t done = 0;
  while (done < count) {
    // The first sample of a run advances the clock and may begin a step; the
    // samplesToNextStep - 1 after it only count down.
    if (advanceClock(run)) setStepSettings(settings, run.currentStep);
    std::uint32_t length = count - done;
    if (length > run.samplesToNextStep) length = run.samplesToNextStep;
    if (length > kChunk) length = kChunk;
    run.samplesToNextStep -= length - 1;
    renderVoiceChunk(run, writeIndex, settings, out + done, length);
    done += length;
  }
  runningState = run;
  delayWriteIndex = writeIndex;
}
