// The drum machine's engine, the one reset and the start values.
#include "engine/EngineState.h"

#include <algorithm>
#include <iterator>

void resetEngine(Engine& engine) {
  engine.sequence = {};
  engine.master = kMasterStartValues;
  engine.bassDrum = {};
  engine.snareDrum = {};
  engine.delay = {};
  engine.running = kRunningStart;
  clearDelayLine(engine.delayLine);
  engine.nextStepLength = 0;
}

int defaultPatternCell(int step) { return (step % 4 == 0 || step == kSteps - 1) ? 1 : 0; }

void writeDefaultPattern(SequenceParams& sequence) {
  for (int s = 0; s < kSteps; ++s)
    if (defaultPatternCell(s)) sequence.steps[s][0] = 1;
}

void setBassDrumStartValues(DrumParams& bassDrum) {
  bassDrum.ampDecay = 0.03125f;
  bassDrum.freqDecay = 0.03125f;
  bassDrum.cutoff[1] = 1.0f;
  bassDrum.cutoff[0] = 1.0f;
  bassDrum.resonance = 0.0f;
}

void applyStartupDefaults(Engine& engine) {
  writeDefaultPattern(engine.sequence);
  setBassDrumStartValues(engine.bassDrum);
}
