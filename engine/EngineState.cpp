// The drum engine's global records and their start values.
#include "engine/EngineState.h"

SequenceParams Sequence = {};
MasterParams Master = kMasterStartValues;
DrumParams BassDrum = {};
DrumParams SnareDrum = {};
DelayParams Delay = {};

RunningState runningState = kRunningStart;

void resetEngineState() {
  Sequence = {};
  Master = kMasterStartValues;
  BassDrum = {};
  SnareDrum = {};
  Delay = {};
  runningState = kRunningStart;
}

int defaultPatternCell(int step) { return (step % 4 == 0 || step == kSteps - 1) ? 1 : 0; }

void writeDefaultPattern() {
  for (int s = 0; s < kSteps; ++s)
    if (defaultPatternCell(s)) Sequence.steps[s][0] = 1;
}

void setBassDrumStartValues() {
  BassDrum.ampDecay = 0.03125f;
  BassDrum.freqDecay = 0.03125f;
  BassDrum.cutoff[1] = 1.0f;
  BassDrum.cutoff[0] = 1.0f;
  BassDrum.resonance = 0.0f;
}

void applyStartupDefaults() {
  writeDefaultPattern();
  setBassDrumStartValues();
}
