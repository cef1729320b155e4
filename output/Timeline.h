// Where the pattern stands and how fast it goes, from the one clock that leads: the program's
// own, a shared tempo session, a host's transport, the JACK transport or MIDI clock in.
//
// A source says once a cycle, on the render thread, where its song stands as
// a straight line of steps over the stream's samples (a step is a sixteenth:
// four a beat; step 0 is the first step of the song's first bar and the
// pattern's first step, so the 32 steps are two bars of four beats). The one
// step follower puts the engine's step clock on that line: the step playing
// ends on the line's next boundary, so that the steps come out a sample
// longer or shorter in turn with no drift; it jumps only when the source
// says it jumped, or when the clock is found further off than a jump's
// threshold.
//
// Nothing here allocates, locks or makes a system call once made.
#pragma once

#include <cstdint>

#include "output/StepFollow.h"
#include "platform/audio/LiveSource.h"

struct Engine;

// Who leads. One at a time; the program's own clock when none of the others does.
enum class TimelineLead : std::uint8_t {
  kOwn = 0,
  kLink,
  kHost,           // the plug-in's host
  kJackTransport,
  kMidiClock,      // MIDI clock in
};

// What a source says at a cycle's start.
struct TimelineReport {
  // The song rolls from atSample on: the pattern plays. False: the sound
  // stops at atSample (at once when that is the cycle's first sample) and the
  // step clock holds.
  bool rolling = false;
  // The source moved (started, relocated, was told a song position): the
  // step clock jumps to the line instead of easing onto it.
  bool jumped = false;
  // The stream sample the line is given at: the cycle's first sample, or a
  // later one within the cycle (a start that comes with a clock mid-cycle;
  // before it the cycle is as the source was).
  std::uint64_t atSample = 0;
  // The song's step at atSample, counted from 0, with its fraction.
  double step = 0.0;
  // Stream samples a step at the source's tempo (more than 0); the line holds
  // for the whole cycle, both ways from atSample.
  double samplesPerStep = 0.0;
  // The tempo to show, in beats a minute (0: the source has none of its own).
  double bpm = 0.0;
};

// A clock that can lead. Its calls come from the render thread, one at a time.
class TimelineSource {
 public:
  virtual ~TimelineSource() = default;
  // The cycle's MIDI input, before report() (MIDI clock in reads it; others ignore it).
  virtual void takeMidi(const MidiInEvent* events, std::uint32_t count) {
    (void)events;
    (void)count;
  }
  // Where the song stands this cycle; false when the source has nothing to
  // say yet (no transport known): the step clock then runs as it stands and
  // the pattern plays or holds as it did.
  virtual bool report(const LiveCycle& cycle, TimelineReport* out) = 0;
};

// The song's steps as a straight line over stream samples.
struct StepLine {
  double atSample = 0.0;
  double step = 0.0;
  double samplesPerStep = 1.0;
  // The first stream sample at or after the line's boundary of step n.
  std::int64_t stepStart(std::int64_t n) const;
  // The step s with stepStart(s) <= p < stepStart(s + 1).
  std::int64_t stepAt(std::int64_t p) const;
};
StepLine lineOf(const TimelineReport& report);

// Puts the engine's step clock on a source's line. Render thread only.
class StepFollower {
 public:
  // How far the clock may be off the line before it jumps: 10 ms.
  static constexpr std::int64_t kJumpSamples = 441;

  // Before the sample p is rendered (the cycle's first, or where the source
  // starts rolling): the step playing keeps its place and ends on the line's
  // next boundary, or, after forget(), a jump, or a clock too far off, the
  // clock jumps to the line's step at p (a step the line begins exactly at p
  // fires its triggers there; one entered halfway does not). The step after
  // it takes the line's length too.
  void follow(Engine& engine, const StepLine& line, std::int64_t p, bool jump);
  // A step began at stream sample p (its first sample) while following: the
  // one after it takes the line's length, so that a cycle holding several
  // step starts keeps each on the line.
  void stepBegan(Engine& engine, const StepLine& line, std::int64_t p);
  // The song's step the clock plays, as last followed (for a bar|beat|tick).
  std::int64_t songStep() const { return state_.step; }
  bool locked() const { return state_.locked; }
  bool jumped() const { return state_.jumped; }
  // The next follow() jumps.
  void forget() { state_.locked = false; }

 private:
  StepFollowState state_;  // the song's step the clock plays, and whether it is locked
};
