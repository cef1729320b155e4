// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#pragma once

#include <cstdint>

#include "engine/EngineState.h"

// The next output sample: advances the clock, fires the triggers of a step that
// begins, runs the enabled voices of tracks 0 to 2, mixes them at 2 x gain and
// passes the mix through the delay line. Nominally -1..1, not limited.
// Allocates nothing.
double renderSample(Engine& engine);

// The next `count` output samples, bit for bit what `count` calls of
// renderSample() would give, provided no parameter record changes meanwhile
// (the panel and the files write them between blocks only). Faster: each
// step's settings are worked out once, and each track runs on its own in the
// form its voice's quiet case allows.
void renderSamples(Engine& engine, double* out, std::uint32_t count);

// Both on the drum machine's engine, from the main thread.
double renderSample();
void renderSamples(double* out, std::uint32_t count);
