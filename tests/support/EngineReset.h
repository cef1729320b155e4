// The engine and the output stage back at their start, for tests.
#pragma once

#include <memory>

// The state right after static construction: pattern empty, bass drum at zero
// (resetToConstruction(), under the name the tests use).
void resetEngine();
// That, then the default pattern and the bass drum's start values, as the drum machine starts.
void resetToStartupState();

struct Engine;

// An engine of its own, as the drum machine starts it: constructed, then the
// default pattern and the bass drum's start values. On the heap, as it
// carries its delay line.
std::unique_ptr<Engine> startupEngine();
