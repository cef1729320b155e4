// Play and stop: the output stage's transport, on top of the ring's pause.
#include "output/Transport.h"

#include "engine/EngineState.h"
#include "output/OutputScheduler.h"

namespace {
bool playing = true;

// The step clock as it stands one sample before a step 0 begins: the next
// sample moves it to step 0, fires that step's triggers and takes the step's
// length from the tempo, exactly as the clock reaches step 0 while playing.
void moveClockBeforeFirstStep() {
  currentStep = kSteps - 1;
  samplesToNextStep = 1;
}
}  // namespace

void stopOutput() {
  if (!playing) return;
  playing = false;
  pauseOutput(1);
}

void playOutput() {
  if (playing) return;
  playing = true;
  pauseOutput(0);
}

void playOutputFromTop() {
  // The blocks rendered ahead belong to the old position: silenced, never heard.
  pauseOutput(1);
  moveClockBeforeFirstStep();
  markPatternTop();
  playing = true;
  pauseOutput(0);
}

bool outputPlaying() { return playing; }
