// A state that keeps every part of the engine busy: all three sounding tracks, blend, resonance,
// delay feedback.
#include "tests/support/BusyState.h"

#include "engine/EngineState.h"

void applyBusyState() {
  for (int s = 0; s < kSteps; ++s) {
    Sequence.steps[s][0] = (s % 4 == 0 || s == 31 || s % 8 == 6) ? 1 : 0;
    Sequence.steps[s][1] = (s % 8 == 4 || s % 16 == 14) ? 1 : 0;
    Sequence.steps[s][2] = (s % 2 == 1 || s % 4 == 2) ? 1 : 0;
    Sequence.steps[s][3] = (s % 3 == 0) ? 1 : 0;
    Sequence.blend[s] = float(s) / 31.0f;
  }
  Master.bpm = 132.0f;
  Master.volume = 0.8f;
  Master.gain[0] = 0.5f;
  Master.gain[1] = 0.4f;
  Master.gain[2] = 0.3f;
  BassDrum = {0.25f, 0.3f, 0.06f, {0.2f, 0.35f}, {0.4f, 0.9f}, 0.6f};
  SnareDrum = {0.12f, 0.6f, 0.03f, {0.45f, 0.55f}, {0.5f, 0.8f}, 0.3f};
  Delay = {0.1875f, 0.45f};
}
