// The seven states the offline render's speed is measured on: the start-up state and six random
// states within the controls' ranges, with fixed seeds.
#pragma once

constexpr int kBenchStates = 7;

// Resets the engine and applies state n (0 is the start-up state).
void applyBenchState(int n);
