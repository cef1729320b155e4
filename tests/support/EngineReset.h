// Puts every global of the engine and the output stage back to its start value, for tests.
#pragma once

// The state right after static construction: pattern empty, bass drum at zero.
void resetEngine();
// resetEngine(), then the default pattern and the bass drum's start values, as the drum machine
// starts.
void resetToStartupState();
