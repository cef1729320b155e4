// The seven states the offline render's speed is measured on: the start-up state and six random
// states within the controls' ranges, with fixed seeds.
#pragma once

constexpr int kBenchStates = 7;

struct Engine;

// Resets the engine and applies state n (0 is the start-up state).
void applyBenchState(Engine& engine, int n);
// The same on the drum machine's engine, with the output stage reset too.
void applyBenchState(int n);

// Resets the engine and applies a state within the controls' ranges drawn
// from the seed, as the benchmark's states 1 to 6 are (seeds 1001 to 1006).
void applyRandomControlState(Engine& engine, unsigned seed);
