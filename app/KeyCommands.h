// The keyboard commands: space toggles layout editing, back-quote fetches the placements, Control+L
// turns Link on and off.
#pragma once

#include <cstdint>

// 1 while layout editing is on; only onPanelKey changes it.
extern int layoutEditing;

// The panel's key handler. user is the address of panelHandle; a non-zero
// repeat flag (a held key's auto-repeat) is ignored, so holding the space bar
// toggles layout editing once. Only the low 8 bits of character are compared;
// the modifiers count only for Control and a lead's letter (L, J).
void onPanelKey(void* user, int repeat, int character, std::uint32_t modifiers);
