// Play and stop: the output stage's transport, on top of the ring's pause.
//
// Main loop's thread only, like the scheduler. Stopped, the ring stays silent
// and the engine stands where it was, as while a file dialog holds the loop;
// the main loop keeps running and the scheduler keeps its counters up with
// the device without rendering. The drum machine starts playing.
#pragma once

// Silences the output and holds the engine where it stands; nothing if stopped.
void stopOutput();
// Carries on from where the engine stands; nothing if playing. The sound comes
// back as after a file dialog, 200 to 250 ms later.
void playOutput();
// Starts the pattern again at its first step: what was rendered ahead is
// dropped, and the next sample heard is the first of step 1 (index 0), with
// its triggers. The voices and the delay line ring on as they stood.
void playOutputFromTop();
// False while stopped.
bool outputPlaying();
