// The pitch knobs' read-out: the pitch in hertz, by the drum voices' own formula.
#include "panel/PitchWords.h"

#include <cstdio>

#include "engine/DrumVoice.h"

void pitchWords(void* user, float value, char* text, unsigned capacity) {
  const auto& knob = *static_cast<const PitchKnob*>(user);
  // The drum as it would be with the knob at value, as the voice reads it.
  DrumParams drum = *knob.drum;
  drum.pitch[knob.index] = value;
  const double own = noteToHz(blendedNote(drum, float(knob.index)));
  const int step = knob.engine->running.currentStep;
  const double now = noteToHz(blendedNote(drum, knob.engine->sequence.blend[step]));
  std::snprintf(text, capacity, "%.1f Hz; %.1f Hz at step %d", own, now, step + 1);
}
