// The drum machine's 241 controls, each bound to a field of the engine state.
#pragma once

#include "engine/EngineState.h"
#include "panel/PitchWords.h"
#include "platform/panel/Panel.h"
#include "seqfile/SequenceCommands.h"

constexpr unsigned kControlCount = 241;

// Adds every control in its fixed order, bound to the records of `engine`,
// and writes the default pattern into its sequence while it goes; Load and
// Save call load and save with user. The pitch knobs' read-outs take their
// words from `engine` through pitchKnobs, which must live as long as the
// controls. Called once, right after PnCreate.
void addControls(PnHandle panel, Engine& engine, PitchKnobs& pitchKnobs, PnButtonHandler load,
                 PnButtonHandler save, void* user);

// The drum machine's own: its engine, and the Load and Save commands.
inline void addControls(PnHandle panel) {
  static PitchKnobs pitchKnobs;
  addControls(panel, globalEngine, pitchKnobs, onLoad, onSave, nullptr);
}
