// The per-sample heart of the drum machine: step clock, triggers, voices, mix and delay.
#pragma once

// The next output sample: advances the clock, fires the triggers of a step that
// begins, runs the enabled voices of tracks 0 to 2, mixes them at 2 x gain and
// passes the mix through the delay line. Nominally -1..1, not limited.
// Main thread only; allocates nothing.
double renderSample();
