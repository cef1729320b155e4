// The pitch knobs' read-out: the pitch in hertz, by the drum voices' own formula.
#pragma once

#include "engine/EngineState.h"
#include "platform/panel/Panel.h"

// The read-out of a drum's pitch knob `index` (0: pitch A, 1: pitch B) at value:
// the pitch it sets (the drum's at blend 0 for A, 1 for B), then the drum's
// pitch at the blend of the engine's current step, both in hertz ("65.4 Hz;
// 73.4 Hz at step 5").
void pitchWords(const Engine& engine, ValueSection drum, int index, float value, char* text,
                unsigned capacity);

// The panel's read-out of that knob, for a user pointer to the engine its
// controls are bound to, which outlives them.
PnValueWords pitchKnobWords(ValueSection drum, int index);
