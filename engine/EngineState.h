// The drum engine's whole state as one object: the parameter records the panel and the files
// edit, the voices' running state and the delay line.
//
// An Engine has nothing outside itself, so two can run side by side. The
// drum machine's own is globalEngine, which lives for the whole run at a
// fixed place: the panel holds pointers to its records' fields (through the
// names Sequence, Master, ... below) and writes them between two blocks.
// Each engine is touched by one thread at a time.
#pragma once

#include <cstdint>

#include "common/SampleRate.h"
#include "engine/EngineValues.h"
#include "engine/FastForms.h"
#include "engine/StepClock.h"
#include "output/DelayLine.h"

// The master section's start values, which the records hold from construction on.
constexpr MasterParams kMasterStartValues = masterStartValues();

// ---- Running state: the engine's alone, never saved, never reset while the drum machine runs.

// A ladder filter's state over a number type: LadderFilter is one filter,
// LadderState<Double2> two filters side by side, one in each lane.
template <typename T>
struct LadderState {
  T in1, in2, in3, in4;      // each stage's previous input
  T out1, out2, out3, out4;  // each stage's previous output; out4 is the filter's
};
using LadderFilter = LadderState<double>;

struct DrumVoice {
  float phase;          // -1 to 1, one cycle is a rise of 2
  float phaseInc;       // per sample at the full note frequency, set once per block
  float ampAttackRate;  // non-zero while the amplitude envelope is in its attack
  float ampDecayRate;   // set once per block
  float amp;
  float freqAttackRate;  // non-zero while the pitch envelope is in its attack
  float freqDecayRate;   // set once per block
  float freqEnv;         // scales the oscillator's frequency
  LadderFilter filter;
};

struct NoiseVoice {
  float amp;    // envelope
  float decay;  // per-sample factor on amp
  float x1;     // last enveloped noise value
  float x2;     // the one before it
};

// Track 3 carries pattern data but makes no sound: its trigger writes here and nothing reads it.
struct SilentVoice {
  float values[6];
};

// The bass drum's last sine: once the pitch envelope has run down the phase
// stands still, often for most of a stroke, and the sine of an unchanged phase
// is the same value, so it is kept rather than computed again (a pure cache:
// the samples are identical).
struct SineOfPhase {
  double phase;  // the float phase as the sine's argument takes it
  double value;  // sin(phase x pi)
};

// The running state, every part the sample step changes (the delay line
// aside), in one record: start-up constructs it from kRunningStart, the one
// reset puts that back, a render works on a copy of it that the compiler may
// keep in registers, and the tests compare two of them byte for byte (it has
// no padding). Each part keeps its own name below.
struct RunningState {
  int currentStep;
  std::uint32_t samplesToNextStep;
  DrumVoice bassDrumVoice;
  DrumVoice snareDrumVoice;
  NoiseVoice noiseVoice;
  SilentVoice silentVoice;
  std::uint32_t noiseState;
  std::uint32_t unused;  // always 0, in the place padding would take
  SineOfPhase bassDrumSine;
};

// The step length of the start tempo, voices at zero, the generator at 1.
constexpr RunningState kRunningStart = {0, stepLength(125.0f), {}, {}, {}, {}, 1, 0, {}};

// ---- The engine.

struct Engine {
  SequenceParams sequence = {};
  MasterParams master = kMasterStartValues;
  DrumParams bassDrum = {};
  DrumParams snareDrum = {};
  DelayParams delay = {};
  RunningState running = kRunningStart;
  DelayLine delayLine = {};
  // The length in samples of the step that begins next, when not 0; the step
  // that begins takes it and puts 0 back, and with 0 the step takes
  // stepLength(master.bpm). See fixNextStepLength().
  std::uint32_t nextStepLength = 0;
  // Which of the block render's fast forms it takes: all, unless a test or a
  // benchmark switches some off. The samples are the same either way.
  FastForms fastForms;
};

// Puts an engine back as construction leaves it: the records, the running
// state and the delay line (the fast forms stay as they are). The one reset, for whatever renders
// from the start more than once (tests, benchmarks, tools); start-up's defaults are applied after
// it.
void resetEngine(Engine& engine);

// ---- The timeline: where the step clock stands, for a transport or a host
// that moves it. Neither call changes a sample unless it is used.

// Relocates the step clock: step `step` (0..31) is current and the clock
// moves on after `samplesToNext` more samples; the sample that brings the
// count to 0 begins step (step + 1) mod 32 and fires its triggers, as every
// step begins. samplesToNext must be at least 1. For example (31, 1) makes
// the next sample rendered begin step 0 with step 0's triggers.
inline void locateStepClock(Engine& engine, int step, std::uint32_t samplesToNext) {
  engine.running.currentStep = step;
  engine.running.samplesToNextStep = samplesToNext;
}

// The next sample rendered begins step `step` (0..31) with its triggers.
inline void beginStepAtNextSample(Engine& engine, int step) {
  locateStepClock(engine, (step + kSteps - 1) % kSteps, 1);
}

// Samples still to render in the current step: the sample after them begins the next one.
inline std::uint32_t samplesLeftInStep(const Engine& engine) {
  return engine.running.samplesToNextStep - 1;
}

// The step that begins next lasts `samples` samples (at least 1) instead of
// stepLength(master.bpm): a transport locked to another clock, whose steps
// differ by a sample from one to the next, sets it before each step begins.
// Only that one step takes it; a caller that renders several step starts in
// one block splits the block at samplesLeftInStep().
inline void fixNextStepLength(Engine& engine, std::uint32_t samples) {
  engine.nextStepLength = samples;
}

// The drum machine's engine, which the panel, the files and the output stage use.
extern Engine globalEngine;

// An engine's records, as the value table reaches them.
inline ParamRecords paramRecords(Engine& engine) {
  return {&engine.sequence, &engine.master, &engine.bassDrum, &engine.snareDrum, &engine.delay};
}
// For reading only: whoever takes the records of a const engine writes through none of them.
inline ParamRecords paramRecords(const Engine& engine) {
  return paramRecords(const_cast<Engine&>(engine));
}

// Its records and running state under their own names.
inline constexpr SequenceParams& Sequence = globalEngine.sequence;
inline constexpr MasterParams& Master = globalEngine.master;
inline constexpr DrumParams& BassDrum = globalEngine.bassDrum;
inline constexpr DrumParams& SnareDrum = globalEngine.snareDrum;
inline constexpr DelayParams& Delay = globalEngine.delay;

inline constexpr RunningState& runningState = globalEngine.running;

inline constexpr int& currentStep = runningState.currentStep;
inline constexpr std::uint32_t& samplesToNextStep = runningState.samplesToNextStep;
inline constexpr DrumVoice& bassDrumVoice = runningState.bassDrumVoice;
inline constexpr DrumVoice& snareDrumVoice = runningState.snareDrumVoice;
inline constexpr NoiseVoice& noiseVoice = runningState.noiseVoice;
inline constexpr SilentVoice& silentVoice = runningState.silentVoice;
inline constexpr std::uint32_t& noiseState = runningState.noiseState;
inline constexpr SineOfPhase& bassDrumSine = runningState.bassDrumSine;

// The delay line's entries and write index.
inline constexpr auto& delayLine = globalEngine.delayLine.entries;
inline constexpr std::uint32_t& delayWriteIndex = globalEngine.delayLine.writeIndex;

// One step of the drum machine's delay line.
inline double processDelay(float input, float delaySeconds, float feedback) {
  return processDelay(globalEngine.delayLine, input, delaySeconds, feedback);
}

// ---- Start-up values that the drum machine applies after constructing the state.

// Sets the default pattern's cells of sequence.steps to 1 (track 0 on every fourth
// step and on the last: the sequence's start values that are not 0); nothing else is touched.
void writeDefaultPattern(SequenceParams& sequence);
// The bass drum's start values (kEngineValues), set once the controls exist.
void setBassDrumStartValues(DrumParams& bassDrum);
// Both of the above: the state the drum machine has once its window is up,
// for whatever starts an engine without the panel.
void applyStartupDefaults(Engine& engine);

// The same on the drum machine's engine.
inline void writeDefaultPattern() { writeDefaultPattern(Sequence); }
inline void setBassDrumStartValues() { setBassDrumStartValues(BassDrum); }
inline void applyStartupDefaults() { applyStartupDefaults(globalEngine); }
