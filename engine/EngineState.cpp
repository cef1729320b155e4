// The drum machine's engine, the one reset and the start values.
#include "engine/EngineState.h"

#include <algorithm>
#include <iterator>

static_assert(enginevalues::wellFormed(), "two values of one name, or a field of the wrong type");
static_assert(startsAreWritten(), "a start value that start-up does not write");

void resetEngine(Engine& engine) {
  engine.sequence = {};
  engine.master = kMasterStartValues;
  // Zeros, not the table's start values: decays of 0.03125 and cutoffs of 1 return only with
  // applyStartupDefaults().
  engine.bassDrum = {};
  engine.snareDrum = {};
  engine.delay = {};
  engine.running = kRunningStart;
  clearDelayLine(engine.delayLine);
  // Drops a length set by fixNextStepLength() that no step has taken yet.
  engine.nextStepLength = 0;
}

void writeDefaultPattern(SequenceParams& sequence) {
  const ParamRecords records{&sequence, nullptr, nullptr, nullptr, nullptr};
  for (const EngineValue& v : kEngineValues) {
    // Skipping zeros leaves cells already set in place; only track 0's steps 0, 4, ... 28 and 31
    // are written.
    if (v.section != ValueSection::Sequence || v.start == 0.0f) continue;
    if (v.field.isInt)
      *intField(v, records) = int(v.start);
    else
      *floatField(v, records) = v.start;
  }
}

void setBassDrumStartValues(DrumParams& bassDrum) {
  // Zero starts are written here too, so pitches, wave and resonance return to 0.
  writeStartValues({nullptr, nullptr, &bassDrum, nullptr, nullptr}, ValueSection::BassDrum);
}

void applyStartupDefaults(Engine& engine) {
  writeDefaultPattern(engine.sequence);
  setBassDrumStartValues(engine.bassDrum);
}
