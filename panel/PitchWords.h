// The pitch knobs' read-out: the pitch in hertz, by the drum voices' own formula.
#pragma once

#include "engine/EngineState.h"

// Which pitch knob of which drum a read-out words.
struct PitchKnob {
  const Engine* engine;  // whose step now playing and blends the read-out takes
  const DrumParams* drum;
  int index;  // 0: pitch A, 1: pitch B
};

// The four pitch knobs' read-outs of one panel (bass drum A and B, snare drum
// A and B); they live as long as the panel's controls.
struct PitchKnobs {
  PitchKnob knobs[2][2];
};

// The read-out of a pitch knob at value: the pitch it sets (the drum's at blend 0 for A,
// 1 for B), then the drum's pitch at the blend of the step now playing, both in hertz
// ("65.4 Hz; 73.4 Hz at step 5"). user points to the knob's PitchKnob.
void pitchWords(void* user, float value, char* text, unsigned capacity);
