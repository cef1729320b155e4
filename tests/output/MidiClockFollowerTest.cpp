// A MIDI clock coming in, followed: synthetic senders (steady, jittered, changing tempo, stopping,
// relocating) and where the steps land against the sender's steady clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "output/MidiClockFollower.h"
#include "tests/support/ClockSender.h"

namespace {
constexpr std::uint8_t kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC;

// The render thread, in cycles of `period` samples: each cycle's messages
// first, then the steps that begin in it, as the follower places them (a step
// placed before the cycle's first sample is late: it begins there).
struct Onset {
  std::int64_t step;
  std::int64_t sample;
};
std::vector<Onset> follow(MidiClockFollower& follower, const std::vector<Message>& messages,
                          std::uint64_t end, std::uint32_t period = 256,
                          std::vector<double>* tempoAtCycles = nullptr) {
  std::vector<Onset> onsets;
  std::size_t next = 0;
  std::int64_t step = follower.movedToStep();
  std::uint32_t moves = follower.moves();
  for (std::uint64_t first = 0; first < end; first += period) {
    const std::uint64_t last = first + period;
    while (next < messages.size() && messages[next].sample < last) {
      follower.take(messages[next].sample, messages[next].bytes, messages[next].size);
      ++next;
    }
    if (follower.moves() != moves) step = follower.movedToStep();
    moves = follower.moves();
    while (follower.mayBegin(step) && follower.stepStart(step) < std::int64_t(last)) {
      onsets.push_back({step, std::max(follower.stepStart(step), std::int64_t(first))});
      ++step;
    }
    if (tempoAtCycles) tempoAtCycles->push_back(follower.tempo());
  }
  return onsets;
}

// The worst distance, in ms, of the onsets of steps from `fromStep` on to their steady places.
double worstMs(const std::vector<Onset>& onsets, const std::vector<double>& steady,
               std::int64_t fromStep, std::int64_t firstTick = 0) {
  double worst = 0.0;
  for (const Onset& o : onsets) {
    if (o.step < fromStep) continue;
    const std::size_t tick = std::size_t(o.step * 6 - firstTick);
    if (tick >= steady.size()) continue;
    worst = std::max(worst, std::fabs(double(o.sample) - std::ceil(steady[tick])) / kMs);
  }
  return worst;
}
}  // namespace

// A steady sender's tempo is right within two beats; a jittered one's steps
// land within 1 ms of the steady clock from the fifth beat on (from the
// ninth, once the line holds two bars, when every clock is a full 2 ms off),
// from 20 to 300 bpm, at any period, for as long as it plays, and its tempo
// within 0.05 bpm once the line is full. The slow tempos also start far below
// the tempo assumed before the first clocks.
TEST(MidiClockFollower, PlacesStepsOnTheSteadyClockThroughJitter) {
  struct Case {
    double bpm;
    double jitterMs;
    Jitter kind;
    std::uint32_t period;
  };
  constexpr std::uint32_t kSeeds = 24;
  const Jitter even = Jitter::kEven, extreme = Jitter::kExtreme;
  const Case cases[] = {
      {20, 0, even, 256},       {60, 0, even, 256},      {120, 0, even, 64},
      {174, 0, even, 1024},     {300, 0, even, 256},     {20, 2, even, 256},
      {40, 2, even, 256},     {90, 2, even, 256},    {120, 2, even, 64},
      {120, 2, even, 1024},   {140, 2, even, 256},   {174, 2, even, 128},
      {240, 2, even, 512},    {300, 2, even, 256},   {20, 2, extreme, 256},
      {30, 2, extreme, 1024}, {40, 2, extreme, 256}, {60, 2, extreme, 128},
      {90, 2, extreme, 256},  {120, 2, extreme, 64}, {174, 2, extreme, 1024},
      {300, 2, extreme, 256},
  };
  std::uint32_t first = 100;  // each case's seeds its own
  for (const Case& c : cases) {
    first += 100;
    for (std::uint32_t seed = first; seed < first + (c.jitterMs > 0 ? kSeeds : 1); ++seed) {
      SCOPED_TRACE(testing::Message() << c.bpm << " bpm, jitter " << c.jitterMs << " ms"
                                      << (c.kind == extreme ? " (extreme)" : "") << ", seed "
                                      << seed << ", period " << c.period);
      Sender sender(seed, c.jitterMs, c.kind);
      sender.send(1000, kStart);
      std::vector<double> steady;
      // 48 beats (six times round the pattern, well past the line's least
      // length), or 12 s at fast tempos.
      const int ticks = 24 * int(std::max(48.0, c.bpm * 12.0 / 60.0));
      const double end = sender.clocks(1000 + 0.5 * kMs, c.bpm, ticks, &steady);
      MidiClockFollower follower(100.0);  // the BPM field says something else
      std::vector<double> tempi;
      const auto onsets = follow(follower, sender.arrivals(), std::uint64_t(end), c.period, &tempi);
      ASSERT_GE(onsets.size(), std::size_t(ticks / 6 - 1));
      EXPECT_EQ(onsets.front().step, 0);
      // Step 1 of the pattern sounds on the first clock, where it came.
      EXPECT_EQ(onsets.front().sample, std::int64_t(sender.arrivals()[1].sample));
      for (std::size_t i = 1; i < onsets.size(); ++i) ASSERT_EQ(onsets[i].step, onsets[i - 1].step + 1);
      if (c.jitterMs == 0) {
        EXPECT_LE(worstMs(onsets, steady, 8), 1.0 / kMs);  // the stamps' rounding, no more
      } else {
        EXPECT_LE(worstMs(onsets, steady, c.kind == extreme ? 32 : 16), 1.0);
      }
      // The tempo settles after eight beats, or eight seconds at faster tempos.
      const double beatsPerCycle = c.bpm / 60.0 * c.period / kRate;
      const double settledBeats = c.jitterMs > 0 ? std::max(8.0, c.bpm * 8.0 / 60.0) + 0.5 : 2.0;
      double worstTempo = 0.0;
      const std::size_t settled = std::size_t(std::ceil(settledBeats / beatsPerCycle));
      ASSERT_LT(settled + 100, tempi.size());
      for (std::size_t i = settled; i < tempi.size(); ++i)
        worstTempo = std::max(worstTempo, std::fabs(tempi[i] - c.bpm));
      EXPECT_LE(worstTempo, 0.05);
    }
  }
}

// A new tempo, up or down, is taken within two beats, and the steps are on
// the new steady clock from then on; the tempo within 0.05 bpm two bars later.
TEST(MidiClockFollower, TakesATempoChange) {
  struct Case {
    double from, to;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{120, 140, 31}, Case{140, 100, 32}, Case{90, 93, 33}, Case{174, 87, 34}}) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " bpm");
    Sender sender(c.seed, 2.0);
    sender.send(1000, kStart);
    std::vector<double> steady;
    double at = sender.clocks(1000 + 0.5 * kMs, c.from, 24 * 16, &steady);
    const std::size_t changed = steady.size();
    at = sender.clocks(at, c.to, 24 * 24, &steady);
    MidiClockFollower follower;
    std::vector<double> tempi;
    const auto onsets = follow(follower, sender.arrivals(), std::uint64_t(at) + 2048, 256, &tempi);
    // Every step, and the one whose last tick's clock came last (it begins on the line).
    ASSERT_EQ(onsets.size(), steady.size() / 6 + 1);
    EXPECT_LE(worstMs(onsets, steady, std::int64_t(changed / 6) + 8), 1.0);
    const double cycleSamples = 256.0;
    const std::size_t settled = std::size_t(std::ceil(steady[changed + 24 * 8] / cycleSamples));
    double worstTempo = 0.0;
    for (std::size_t i = settled; i < tempi.size(); ++i)
      worstTempo = std::max(worstTempo, std::fabs(tempi[i] - c.to));
    EXPECT_LE(worstTempo, 0.05);
  }
}

// Stop holds the count, clocks that go on meanwhile move nothing but the
// tempo, Continue carries on from the clock after the last (a step begun
// before the Stop is not begun again); Song Position given while stopped
// moves where Continue carries on; Start goes back to the top.
TEST(MidiClockFollower, StopContinueSongPositionAndStart) {
  const double bpm = 120.0, tick = kRate * 60.0 / (24.0 * bpm);
  struct Case {
    const char* name;
    int songPosition;  // -1: none while stopped
    bool start;        // Start instead of Continue
    std::int64_t firstStep;  // the first step that begins after
    std::int64_t firstTick;  // the tick of the first clock after
  };
  const Case cases[] = {{"continue", -1, false, 7, 40},
                        {"song position 20, continue", 20, false, 20, 120},
                        {"song position 20, start", 20, true, 0, 0},
                        {"song position 0, continue", 0, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sender sender(41);
    sender.send(100, kStart);
    std::vector<double> steady;
    double at = sender.clocks(200, bpm, 40, &steady);  // ticks 0..39: steps 0..6, 6 is under way
    sender.send(at - tick / 2, kStop);
    at = sender.clocks(at, bpm, 30);  // still clocking, stopped
    if (c.songPosition >= 0) sender.songPosition(at - tick / 2, c.songPosition);
    sender.send(at - tick / 3, c.start ? kStart : kContinue);
    const double resumed = at;
    at = sender.clocks(at, bpm, 60);

    MidiClockFollower follower;
    const auto messages = sender.arrivals();
    const auto onsets = follow(follower, messages, std::uint64_t(at));
    // Steps 0..6 before the stop, then from firstStep on, each where its tick's
    // clock came: the tick of the clock after the resumption is firstTick.
    ASSERT_GE(onsets.size(), 8u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(onsets[i].step, i);
    EXPECT_EQ(onsets[7].step, c.firstStep);
    const double place = resumed + double(c.firstStep * 6 - c.firstTick) * tick;
    EXPECT_NEAR(double(onsets[7].sample), place, 1.0);
    for (std::size_t i = 8; i < onsets.size(); ++i) {
      ASSERT_EQ(onsets[i].step, onsets[i - 1].step + 1);
      EXPECT_NEAR(double(onsets[i].sample), place + double(onsets[i].step - c.firstStep) * 6 * tick, 1.0);
    }
    // The sound stops where the Stop came.
    EXPECT_EQ(follower.stopSample(), std::uint64_t(std::llround(200 + 39.5 * tick)));
  }
}

// The state word's states, and the pattern held when the clock stops without a
// Stop: no step begins past the last clock's, the clock counts as lost after
// two beats, and when clocks come back the count carries on from the last one,
// the first of them where it came.
TEST(MidiClockFollower, HoldsWhenTheClockStops) {
  const double bpm = 150.0, tick = kRate * 60.0 / (24.0 * bpm);
  Sender sender(51);
  MidiClockFollower follower;
  EXPECT_EQ(follower.state(0), MidiClockFollower::State::kStopped);
  std::vector<Message> m;
  sender.send(100, kStart);
  m = sender.arrivals();
  follower.take(m[0].sample, m[0].bytes, m[0].size);
  EXPECT_EQ(follower.state(200), MidiClockFollower::State::kWaiting);
  EXPECT_FALSE(follower.mayBegin(0));

  double at = sender.clocks(200, bpm, 59);  // ticks 0..58: step 9 is under way
  const double stopped = at;
  at += 3 * 24 * tick;                      // three beats without a clock
  const double back = at;
  at = sender.clocks(at, bpm, 40);
  m = sender.arrivals();
  std::size_t next = 1;
  auto takeUpTo = [&](double sample) {
    for (; next < m.size() && double(m[next].sample) <= sample; ++next)
      follower.take(m[next].sample, m[next].bytes, m[next].size);
  };
  takeUpTo(stopped);
  EXPECT_EQ(follower.state(std::uint64_t(stopped)), MidiClockFollower::State::kRunning);
  EXPECT_TRUE(follower.mayBegin(9));
  EXPECT_FALSE(follower.mayBegin(10));  // its clocks have not come
  const auto beats = [&](double n) { return std::uint64_t(stopped - tick + n * 24 * tick); };
  EXPECT_EQ(follower.state(beats(1.9)), MidiClockFollower::State::kRunning);
  EXPECT_EQ(follower.state(beats(2.1)), MidiClockFollower::State::kLost);
  EXPECT_FALSE(follower.mayBegin(10));
  takeUpTo(back);
  EXPECT_EQ(follower.state(std::uint64_t(back)), MidiClockFollower::State::kRunning);
  EXPECT_EQ(follower.lastTick(), 59);
  takeUpTo(back + tick);
  EXPECT_TRUE(follower.mayBegin(10));
  EXPECT_NEAR(double(follower.stepStart(10)), back + tick, 1.0);
  takeUpTo(at);
  EXPECT_NEAR(double(follower.stepStart(15)), back + 31 * tick, 1.0);
  EXPECT_NEAR(follower.tempo(), bpm, 0.01);
}

// Clocks before Start teach the tempo: the first step sounds on the first
// clock after Start, and the steps after it on the line from the start, even
// through jitter; a Start while running goes back to the top at the next clock.
TEST(MidiClockFollower, ClocksBeforeStartAndStartWhileRunning) {
  const double bpm = 128.0;
  Sender sender(61, 2.0);
  std::vector<double> steady;
  double at = sender.clocks(500, bpm, 24 * 8, &steady);  // two bars, stopped
  const std::size_t started = steady.size();
  sender.send(at - 0.5 * kMs, kStart);
  at = sender.clocks(at, bpm, 24 * 4, &steady);
  const std::size_t restarted = steady.size();
  sender.send(at - 0.5 * kMs, kStart);
  at = sender.clocks(at, bpm, 24 * 4, &steady);
  MidiClockFollower follower(90.0);
  const auto messages = sender.arrivals();
  const auto onsets = follow(follower, messages, std::uint64_t(at));
  // Steps 0..15 (and 16, on the line, before or after the Start that comes on its
  // place: which, the cycles decide), then 0..16 again.
  const auto restart = std::find_if(onsets.begin() + 1, onsets.end(), [](const Onset& o) { return o.step == 0; });
  ASSERT_NE(restart, onsets.end());
  ASSERT_GE(restart - onsets.begin(), 16);
  ASSERT_EQ(onsets.end() - restart, 17);
  const std::vector<double> afterStart(steady.begin() + std::ptrdiff_t(started), steady.end());
  std::vector<Onset> first(onsets.begin(), onsets.begin() + 16), second(restart, onsets.end() - 1);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(first[std::size_t(i)].step, i);
    EXPECT_EQ(second[std::size_t(i)].step, i);
  }
  // The first step of each on the first clock after its Start, where that clock came.
  EXPECT_EQ(std::uint64_t(first[0].sample), messages[started + 1].sample);
  EXPECT_EQ(std::uint64_t(second[0].sample), messages[restarted + 2].sample);
  EXPECT_LE(worstMs(first, afterStart, 1), 1.0);
  const std::vector<double> afterRestart(steady.begin() + std::ptrdiff_t(restarted), steady.end());
  EXPECT_LE(worstMs(second, afterRestart, 0), 2.0);  // its first on its clock, as it came
  EXPECT_LE(worstMs(second, afterRestart, 1), 1.0);
}
