// MIDI clock in as the clock that leads: the input's clock, Start, Stop, Continue and Song
// Position put the pattern on the sender's steps, through the follower's smoothed line.
#pragma once

#include <atomic>
#include <cstdint>

#include "output/MidiClockFollower.h"
#include "output/Timeline.h"

// Stopped until the sender's Start or Continue (a sender already playing when
// it is chosen is followed from its next Start or Continue, as MIDI's own
// receivers do); silent from a Stop. While the clocks come the pattern plays
// on the follower's line; when they stop without a Stop the step clock holds
// in the step their last clock reached, its strokes ringing out, and carries
// on when they come back.
class MidiClockSource final : public TimelineSource {
 public:
  // What the state word says: no clock has come, or none for two beats; the
  // sender stopped (or started, its first clock to come); clocks come and the
  // pattern plays.
  enum class Word : std::uint8_t { kNoClock, kStopped, kPlaying };

  // Main loop: everything learnt is forgotten at the next cycle (the source
  // was just chosen); tempo is the one assumed until the clocks give theirs.
  void restart(double tempo);
  // Main loop: what the render thread last found.
  Word word() const { return word_.load(std::memory_order_relaxed); }
  // What the BPM field shows while following, from the tempo followed and what
  // it shows now: the tempo to a tenth, moved only once the tempo is further
  // from it than a settled clock's jitter moves it (0.07), so that it does not
  // flicker and Save writes a tempo a user would set; a tempo the field cannot
  // hold (beyond 1 to 300, or none yet) leaves it as it is.
  static float fieldTempo(double followed, float shown);

  void takeMidi(const MidiInEvent* events, std::uint32_t count) override;
  bool report(const LiveCycle& cycle, TimelineReport* out) override;

  // The render thread's follower (tests).
  const MidiClockFollower& follower() const { return follower_; }

 private:
  std::atomic<bool> restart_{true};
  std::atomic<double> tempo_{120.0};
  std::atomic<Word> word_{Word::kNoClock};
  // The render thread's own.
  void restartNow();
  MidiClockFollower follower_;
  std::uint32_t moves_ = 0;  // the follower's moves already reported
};
