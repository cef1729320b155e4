// Where a MIDI clock coming in puts the pattern and how fast it goes: the clock's ticks, Start,
// Stop, Continue and Song Position, each stamped with the stream sample it came in at.
//
// Pure arithmetic on the messages, no clock of its own: it allocates, locks
// and calls nothing, so the render thread feeds it as the messages come.
//
// Position. A clock has 24 ticks a beat and a step is a sixteenth, so six
// ticks make a step and the 32 steps are 192 ticks. Ticks are counted from
// the pattern's top: Start makes the next clock tick 0 (the first step
// sounds on it); Song Position n makes it tick 6 n (n sixteenths from the
// top); Stop holds the count (clocks that keep coming while stopped move
// nothing but the tempo); Continue carries on with the count where it held,
// or where a Song Position given meanwhile put it. Each clock while running
// moves the count on by one.
//
// Time. The clocks' samples wander by the sender's and the cable's jitter, so
// a step is placed on a straight line fitted (least squares) through the
// last clocks rather than on the clock that begins it: with clocks each up
// to 2 ms early or late, a step lands within a fraction of a millisecond of
// its place on the steady clock once a few beats have come. The line keeps
// through Start, Stop, Continue and Song Position (they renumber the ticks,
// not the time). A tempo change shows as clocks off the line, all on one
// side, beyond what jitter does: the line then starts again from those
// clocks. A gap of several ticks starts it again from the clock after it.
//
// Holding. The pattern never runs more than a tick ahead of the last clock:
// when the clocks stop without a Stop, the step begun stays, its strokes ring
// out, and no further step begins. Two beats after the last
// clock (at its tempo) the clock counts as lost; when clocks come back, the
// count carries on from the last one, as after Continue.
#pragma once

#include <cstddef>
#include <cstdint>

class MidiClockFollower {
 public:
  static constexpr std::int64_t kTicksPerStep = 6;
  // The line goes through the clocks of the last eight seconds, and through
  // 32 beats' worth at least at slower tempos: the longer it is, the less the
  // jitter moves it. Where a step lands on a line through n clocks each off by
  // up to a jitter j wanders by about 2 j / sqrt(n), so with every clock a full
  // 2 ms early or late it takes several hundred clocks to keep every step
  // within 1 ms, whatever the tempo; its tempo is off by less than 0.05 bpm up
  // to 300 bpm. A tempo change starts the line afresh anyway, so the length
  // costs nothing in following one.
  static constexpr double kWindowSeconds = 8.0;
  static constexpr int kWindowLeast = 768;
  static constexpr int kWindow = 1024;  // clocks kept at most: 8 s at 320 bpm
  // Ticks the pattern may go past the last clock: a step begins once the
  // clock of its step's last tick has come, which, with 2 ms of jitter, comes
  // before the step's place up to 600 bpm.
  static constexpr std::int64_t kAheadTicks = 1;
  // The slowest tempo a source may send from the start: before two clocks have
  // given a tempo, clocks this far apart are still a clock, not a gap.
  static constexpr double kSlowestTempo = 10.0;
  // Beats without a clock after which it counts as lost.
  static constexpr double kLostBeats = 2.0;

  enum class State : std::uint8_t {
    kStopped,  // no Start or Continue yet, or a Stop since
    kWaiting,  // Start or Continue came, no clock after it yet
    kRunning,  // clocks come
    kLost,     // running, but no clock for two beats
  };

  // tempo: the tempo assumed until two clocks give one (the BPM field's).
  explicit MidiClockFollower(double tempo = 120.0) { reset(tempo); }
  // Forgets everything: stopped at the top, no line.
  void reset(double tempo);

  // One message, in the order they came; the stamps never go back. Every
  // message but the five above is ignored, and so are running status and
  // data bytes.
  void take(std::uint64_t sample, const std::uint8_t* bytes, std::size_t size);

  // At stream sample now (for the loss of the clock, which no message tells).
  State state(std::uint64_t now) const;
  // No clock has come, or none for two beats at the last tempo (stopped or not).
  bool silent(std::uint64_t now) const;
  // Started or continued, and no Stop since (lost or not).
  bool running() const { return running_; }
  // The tick the next clock stands for, counted from the top: while stopped, where
  // Continue carries on.
  std::int64_t nextTick() const { return count_ - base_; }
  // The last clock's tick while running (nextTick() - 1); -1 before one since Start.
  std::int64_t lastTick() const { return nextTick() - 1; }
  // The step the next clock lies in, counted from the top (nextTick() / 6,
  // rounded down): where the pattern holds.
  std::int64_t heldStep() const { return nextTick() / kTicksPerStep; }
  // Start, Continue and Song Position so far: each renumbers the ticks (a jump
  // of the pattern, when it plays).
  std::uint32_t moves() const { return moves_; }
  // The first step that begins at or after the clock that came, or comes,
  // first after the last of them: where the pattern goes on (the step held,
  // when that clock is its first; one begun before a Stop is not begun again).
  std::int64_t movedToStep() const { return (movedTo_ + kTicksPerStep - 1) / kTicksPerStep; }
  // The tick of that clock.
  std::int64_t movedTo() const { return movedTo_; }

  // The stream sample of the last Stop; the sound stops there.
  std::uint64_t stopSample() const { return stopSample_; }
  // True when a clock has come since the last Start or Continue.
  bool clocked() const { return clockedSinceStart_; }

  // Where tick `tick` (counted from the top) falls, as a fractional stream
  // sample, on the line through the clocks; the first clock after Start or
  // Continue falls where it came. Only with clocked().
  double sampleOfTick(double tick) const;
  // The first stream sample of step `step` (counted from the top): the first
  // at or after its first tick.
  std::int64_t stepStart(std::int64_t step) const;
  // The tick (fractional) at stream sample `sample`, on the same line.
  double tickAt(double sample) const;
  // True when the step `step` may begin: running, clocked, and its first tick
  // no further than kAheadTicks past the last clock.
  bool mayBegin(std::int64_t step) const;

  // The tempo in beats a minute from the line (the assumed one before two clocks).
  double tempo() const;
  // Samples between two ticks, from the line.
  double samplesPerTick() const { return slope_; }
  // Clocks the line is fitted through now.
  int fitted() const { return size_; }

 private:
  struct Clock {
    std::int64_t count;
    std::uint64_t sample;
  };
  void clock(std::uint64_t sample);
  void fit();
  double lineAt(std::int64_t count) const;
  const Clock& newest() const { return ring_[(head_ + kWindow - 1) % kWindow]; }
  void keepNewest(int n);

  Clock ring_[kWindow];
  int head_ = 0;  // where the next clock goes
  int size_ = 0;
  // The line: the sample of clock count c is newest().sample + offset_ + slope_ (c - newest().count).
  double offset_ = 0.0;
  double slope_ = 0.0;
  int offLine_ = 0;  // clocks in a row off the line on one side
  int offSide_ = 0;

  std::int64_t count_ = 0;  // clocks taken since reset
  std::int64_t base_ = 0;   // the count of the clock that is tick 0
  bool running_ = false;
  bool clockedSinceStart_ = false;
  std::uint32_t moves_ = 0;
  std::int64_t movedTo_ = 0;      // the tick of the next clock at the last move
  std::int64_t resumeCount_ = 0;  // the first clock after Start or Continue
  std::uint64_t resumeSample_ = 0;
  std::uint64_t stopSample_ = 0;
};
