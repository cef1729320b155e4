// The pitch knobs' read-out: the pitch in hertz, by the drum voices' own formula.
#pragma once

#include "engine/EngineState.h"

// Which pitch knob of which drum a read-out words.
struct PitchKnob {
  const DrumParams* drum;
  int index;  // 0: pitch A, 1: pitch B
};

// The read-out of a pitch knob at value: the pitch it sets (the drum's at blend 0 for A,
// 1 for B), then the drum's pitch at the blend of the step now playing, both in hertz
// ("65.4 Hz; 73.4 Hz at step 5"). user points to the knob's PitchKnob.
void pitchWords(void* user, float value, char* text, unsigned capacity);
