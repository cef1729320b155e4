// A state that keeps every part of the engine busy: all three sounding tracks, blend, resonance,
// delay feedback.
#include "tests/support/BusyState.h"

#include "engine/EngineState.h"

void applyBusyState() { applyBusyState(globalEngine); }

void applyBusyState(Engine& engine) {
  for (int s = 0; s < kSteps; ++s) {
    engine.sequence.steps[s][0] = (s % 4 == 0 || s == 31 || s % 8 == 6) ? 1 : 0;
    engine.sequence.steps[s][1] = (s % 8 == 4 || s % 16 == 14) ? 1 : 0;
    engine.sequence.steps[s][2] = (s % 2 == 1 || s % 4 == 2) ? 1 : 0;
    engine.sequence.steps[s][3] = (s % 3 == 0) ? 1 : 0;
    engine.sequence.blend[s] = float(s) / 31.0f;
  }
  engine.master.bpm = 132.0f;
  engine.master.volume = 0.8f;
  engine.master.gain[0] = 0.5f;
  engine.master.gain[1] = 0.4f;
  engine.master.gain[2] = 0.3f;
  engine.bassDrum = {0.25f, 0.3f, 0.06f, {0.2f, 0.35f}, {0.4f, 0.9f}, 0.6f};
  engine.snareDrum = {0.12f, 0.6f, 0.03f, {0.45f, 0.55f}, {0.5f, 0.8f}, 0.3f};
  engine.delay = {0.1875f, 0.45f};
}
