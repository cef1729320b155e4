// Where the step clock must stand so that the steps are heard on a shared beat grid.
//
// Pure arithmetic, no clock of its own: the caller says when samples are
// heard (HeardClock) and where the grid stands (BeatGrid), and gets step
// boundaries as whole stream samples. A stream sample is a sample of the
// device's played stream, counted from 0 when playing began; the block that
// the scheduler renders as block n is heard as stream block n + 5.
#pragma once

#include <cstdint>

struct Engine;

constexpr int kStepsPerBeat = 4;  // a step is a sixteenth note
// Beats to the session's bar: the 32-step pattern is two bars of it, so the
// pattern's first step falls on a bar line of the session.
constexpr double kBarBeats = 4.0;

// When stream samples are heard: the device reports how many it has played,
// and heardMicros(p) = origin + p / 44 100 s + latency.
class HeardClock {
 public:
  // A position read: at nowMicros the device reported playedSamples. A device
  // reports a count that never runs ahead of what it has taken, so each read
  // bounds the origin from above; the lowest bound over the last second is
  // kept, which follows a device clock a little off the nominal rate.
  void positionRead(std::int64_t nowMicros, std::uint64_t playedSamples);
  // Time from the device's taking a sample to its being heard.
  void setLatencyMicros(double latency) { latencyMicros_ = latency; }
  bool known() const { return known_; }
  // When stream sample p is heard (a sample's start), in microseconds.
  double heardMicros(double p) const;
  // The stream sample (fractional) heard at micros.
  double streamSampleAt(double micros) const;
  // Forgets every read: a new device, or a stream that started over.
  void reset() { known_ = false; }

 private:
  bool known_ = false;
  double originMicros_ = 0.0;  // when stream sample 0 was taken
  double windowOrigin_ = 0.0;  // lowest bound in the present window
  std::int64_t windowStart_ = 0;
  double previousWindowOrigin_ = 0.0;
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

// The step clock's setting as the sample engine keeps it: the pattern's step
// and the countdown before the sample to render, which ends the step at the
// call where it reaches 0.
struct StepClockSetting {
  int step = 0;
  std::uint32_t samplesToNextStep = 1;
};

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
  bool jumped() const { return jumped_; }
  // Jumps at the next correct(): after a pause, or when the grid was re-made.
  void forget() { locked_ = false; }

 private:
  bool locked_ = false;
  bool jumped_ = false;
  std::int64_t step_ = 0;  // the grid's step the clock plays
  int patternStep_ = 0;    // the same as the pattern's step
};
