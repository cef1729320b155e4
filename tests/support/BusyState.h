// A state that keeps every part of the engine busy: all three sounding tracks, blend, resonance,
// delay feedback.
#pragma once

struct Engine;

// Applies it on top of the engine's state (after the start-up defaults).
void applyBusyState(Engine& engine);
// The same on the drum machine's engine (call after resetToStartupState()).
void applyBusyState();
