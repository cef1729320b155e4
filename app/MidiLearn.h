// The window's side of a MIDI controller: learning from the panel, each binding's words on its
// control, the controller's moves shown as moves by hand, its transport buttons pressed, and
// the MIDI map's Save and Load.
//
// Main loop's thread only. With nothing learned and no map loaded, nothing here
// changes what the window shows or the drum machine plays.
#pragma once

#include "platform/panel/Panel.h"

// The panel's learn menu, keys and actions from now on, worked on midiControl().
void addMidiLearn(PnHandle panel);
// Once a pass, after the panel's events: what the controller did since the last pass
// (bindings learned, moves, where an uncaught knob stands, transport presses) is shown,
// made an undo entry or carried out as the strip's buttons are.
void followMidi();
