// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#include "engine/SampleEngine.h"

#include "engine/BassDrumVoice.h"
#include "engine/NoiseSource.h"
#include "engine/SnareDrumVoice.h"
#include "engine/StepClock.h"
#include "output/DelayLine.h"

namespace {
void fireStepTriggers(const int* tracks) {
  if (tracks[0] != 0) triggerDrum(bassDrumVoice);
  if (tracks[1] != 0) triggerDrum(snareDrumVoice);
  if (tracks[2] != 0) triggerNoise();
  if (tracks[3] != 0) triggerSilent();
}
}  // namespace

double renderSample() {
  if (--samplesToNextStep == 0) {
    currentStep = (currentStep + 1) % kSteps;
    samplesToNextStep = stepLength(Master.bpm);
    // Triggers fire whether or not their track is enabled.
    fireStepTriggers(Sequence.steps[currentStep]);
  }
  // A disabled track's voice is not run at all: it stands still, noise draws included.
  float mix = 0.0f;
  if (Master.enable[0] != 0) mix = float(2.0 * double(Master.gain[0]) * renderBassDrum());
  if (Master.enable[1] != 0)
    mix = float(double(mix) + 2.0 * double(Master.gain[1]) * renderSnareDrum());
  if (Master.enable[2] != 0)
    mix = float(double(mix) + 2.0 * double(Master.gain[2]) * double(renderNoise()));
  return processDelay(mix, Delay.delay, Delay.feedback);
}
