// The pitch knobs' read-out: the pitch in hertz, by the drum voices' own formula.
#include "panel/PitchWords.h"

#include <cstdio>

#include "engine/DrumVoice.h"

namespace {

template <ValueSection drum, int index>
void knobWords(void* engine, float value, char* text, unsigned capacity) {
  pitchWords(*static_cast<const Engine*>(engine), drum, index, value, text, capacity);
}

}  // namespace

void pitchWords(const Engine& engine, ValueSection drum, int index, float value, char* text,
                unsigned capacity) {
  // The drum as it would be with the knob at value, as the voice reads it.
  DrumParams params = drum == ValueSection::BassDrum ? engine.bassDrum : engine.snareDrum;
  params.pitch[index] = value;
  const double own = noteToHz(blendedNote(params, float(index)));
  const int step = engine.running.currentStep;
  const double now = noteToHz(blendedNote(params, engine.sequence.blend[step]));
  std::snprintf(text, capacity, "%.1f Hz; %.1f Hz at step %d", own, now, step + 1);
}

PnValueWords pitchKnobWords(ValueSection drum, int index) {
  if (drum == ValueSection::BassDrum)
    return index == 0 ? knobWords<ValueSection::BassDrum, 0> : knobWords<ValueSection::BassDrum, 1>;
  return index == 0 ? knobWords<ValueSection::SnareDrum, 0> : knobWords<ValueSection::SnareDrum, 1>;
}
