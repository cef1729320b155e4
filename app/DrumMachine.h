// Start-up, the main loop and shutdown of the drum machine.
#pragma once

// Runs the drum machine until its window is closed; returns the exit status
// (0, or 1 when no window could be opened).
int runDrumMachine();
