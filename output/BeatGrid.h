// Where the step clock must stand so that the steps are heard on a shared beat grid.
//
// Pure arithmetic, no clock of its own: the caller says when samples are
// heard (HeardClock) and where the grid stands (BeatGrid), and gets step
// boundaries as whole stream samples. A stream sample is a sample of the
// device's played stream, counted from 0 when playing began; the block that
// the scheduler renders as block n is heard as stream block n + 5.
#pragma once

#include <cstdint>

#include "common/SampleRate.h"
#include "output/StepFollow.h"

struct Engine;

constexpr int kStepsPerBeat = 4;  // a step is a sixteenth note
// Beats to the session's bar: the 32-step pattern is two bars of it, so the
// pattern's first step falls on a bar line of the session.
constexpr double kBarBeats = 4.0;

// When stream samples are heard: the device reports how many it has played,
// and a sample is heard that much after the read that timed the stream as
// the device's rate puts it, plus the latency.
class HeardClock {
 public:
  // A position read: at nowMicros the device reported playedSamples. A device
  // reports a count that never runs ahead of what it has taken, so the read
  // that came soonest after its count moved times the stream best: the
  // tightest read of the last one to two seconds is used. The device's own
  // rate (a sound card's crystal, or a driver paced by sleeps, is a little
  // off 44 100 Hz) is measured between the tightest reads of seconds up to 16
  // s apart, so that a sample a quarter of a second ahead is timed as the
  // device will play it.
  void positionRead(std::int64_t nowMicros, std::uint64_t playedSamples);
  // Samples a second the device plays, as measured (44 100 until 8 s of reads).
  double rate() const { return rate_; }
  // Time from the device's taking a sample to its being heard.
  void setLatencyMicros(double latency) { latencyMicros_ = latency; }
  bool known() const { return known_; }
  // When stream sample p is heard (a sample's start), in microseconds.
  double heardMicros(double p) const;
  // The stream sample (fractional) heard at micros.
  double streamSampleAt(double micros) const;
  // Forgets every read: a new device, or a stream that started over.
  void reset();

 private:
  struct Read {
    double micros = 0.0;
    double played = 0.0;
  };
  static constexpr int kWindows = 17;  // seconds of tightest reads kept
  // How much earlier than its read the stream's sample 0 would be, at the
  // present rate: lower is tighter.
  double originOf(const Read& r) const;

  bool known_ = false;
  Read tightest_[kWindows];  // of each window, a ring; newest at newest_
  int newest_ = 0;
  int windows_ = 0;  // how many of the ring hold a window
  std::int64_t windowStart_ = 0;
  Read anchor_;  // the read that times the stream
  double rate_ = kSampleRate;
  double latencyMicros_ = 0.0;
};

// The session's grid as a straight line: at micros the session is at beat,
// going at tempo beats a minute.
struct BeatGrid {
  double micros = 0.0;
  double beat = 0.0;
  double tempo = 120.0;
};

// The first stream sample heard at or after the session's beat step / 4:
// where step `step` (counted on the session's grid) begins.
std::int64_t stepStartSample(const BeatGrid& grid, const HeardClock& heard, std::int64_t step);
// The session's step heard at stream sample p: the step s with
// stepStartSample(s) <= p < stepStartSample(s + 1).
std::int64_t stepAtSample(const BeatGrid& grid, const HeardClock& heard, std::int64_t p);


// Keeps the step clock on the grid, one correction before each block. The
// sample engine counts a step's length from the tempo in whole samples; the
// grid's steps are rarely whole, so the countdown of the step playing is set
// to end it on the grid's next boundary, and the steps come out a sample
// longer or shorter in turn with no drift, however long the run.
class StepLock {
 public:
  // How far the clock may be off before it jumps to the grid instead of
  // having its step lengthened or shortened: 10 ms.
  static constexpr std::int64_t kJumpSamples = 441;

  // The setting for the block that begins at stream sample p, from the clock
  // as it stands. The first call, one after forget() and one that finds the
  // clock more than kJumpSamples off the grid jump to the grid's step and its
  // countdown (no trigger fires for a step entered halfway; a step the grid
  // begins exactly at p fires at p). Otherwise the step playing keeps its
  // place and its end moves to the grid's next boundary.
  StepClockSetting correct(const BeatGrid& grid, const HeardClock& heard, std::int64_t p,
                           StepClockSetting now);
  // The length of the step that begins after the one correct() last left
  // playing, as the grid has it.
  std::uint32_t nextStepLength(const BeatGrid& grid, const HeardClock& heard) const;
  // correct() on the engine's own step clock, for the block that begins at
  // stream sample p, with the length of the step that begins next fixed to
  // the grid's as well: what the scheduler calls before each block.
  void steer(Engine& engine, const BeatGrid& grid, const HeardClock& heard, std::int64_t p);
  // True when the last correct() jumped.
  bool jumped() const { return state_.jumped; }
  // Jumps at the next correct(): after a pause, or when the grid was re-made.
  void forget() { state_.locked = false; }
  // A start, as peers start: from the next correct() on, the pattern's top
  // lies on the first bar (kBarBeats beats, 16 steps) whose first beat is at
  // or after startMicros (the session's start), and on every other bar after.
  // A bar still to be heard is waited for in silence (the clock waits in the
  // step before the top, whose triggers do not fire), so that the pattern's
  // step 1 sounds on its first beat; one already past (a start heard late)
  // has the pattern come in at once where it stands from that bar.
  void startAtBar(double startMicros) {
    startPending_ = true;
    startMicros_ = startMicros;
  }
  // Forgets the lock and any start: the pattern's top back on the grid's step 0.
  void restart() {
    forget();
    top_ = 0;
    waiting_ = startPending_ = false;
  }
  // The grid's step on which the pattern's top lies (a multiple of 16).
  std::int64_t top() const { return top_; }

 private:
  StepFollowState state_;  // the grid's step the clock plays, and whether it is locked
  std::int64_t top_ = 0;   // the grid's step that is the pattern's step 0
  bool waiting_ = false;   // a start waits for the bar at top_
  bool startPending_ = false;
  double startMicros_ = 0.0;
};
