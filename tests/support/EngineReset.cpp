// Puts every global of the engine and the output stage back to its start value, for tests.
#include "tests/support/EngineReset.h"

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/BlockRenderer.h"
#include "output/DelayLine.h"

void resetEngine() {
  Sequence = {};
  Master = kMasterStartValues;
  BassDrum = {};
  SnareDrum = {};
  Delay = {};
  samplesToNextStep = stepLength(125.0f);
  bassDrumVoice = {};
  snareDrumVoice = {};
  noiseVoice = {};
  silentVoice = {};
  currentStep = 0;
  noiseState = 1;
  for (float& entry : delayLine) entry = 0.0f;
  delayWriteIndex = 0;
  for (auto& sample : outputRing) sample.store(0, std::memory_order_relaxed);
  renderedBlocks = 0;
}

void resetToStartupState() {
  resetEngine();
  applyStartupDefaults();
}
