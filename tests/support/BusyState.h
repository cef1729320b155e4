// A state that keeps every part of the engine busy: all three sounding tracks, blend, resonance,
// delay feedback.
#pragma once

// Applies it on top of the current state (call after resetToStartupState()).
void applyBusyState();
