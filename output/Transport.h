// Play and stop: the output stage's transport, on top of the ring's pause.
//
// Main loop's thread only, like the scheduler. Stopped, the ring stays silent
// and the engine stands where it was, as while a file dialog holds the loop;
// the main loop keeps running and the scheduler keeps its counters up with
// the device without rendering. The drum machine starts playing.
#pragma once

#include <cstdint>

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

// While one lives, Stop, Play and Play from the top change the transport's
// state and the main loop's engine only: the live path's render thread has
// carried the command out at its sample already (a controller's press while
// the program's own clock leads), and it must not be heard a second time.
// Its end puts the sound in line once more if the main loop queued orders on
// a view older than the press (stamp: the orders carried out before it, as
// the press's report said).
class TransportDoneAlready {
 public:
  explicit TransportDoneAlready(std::uint32_t stamp);
  ~TransportDoneAlready();
  TransportDoneAlready(const TransportDoneAlready&) = delete;
  TransportDoneAlready& operator=(const TransportDoneAlready&) = delete;

 private:
  std::uint32_t stamp_;
};
