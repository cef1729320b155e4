// The step clock held on a shared beat grid: when samples are heard, where steps begin, and the
// real engine kept on the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BeatGrid.h"
#include "output/BlockRenderer.h"
#include "tests/support/EngineReset.h"

namespace {
constexpr double kSampleMicros = 1e6 / 44100.0;
constexpr std::int64_t kOrigin = 5'000'000'000;  // the device took stream sample 0 here

HeardClock perfectDevice() {
  HeardClock heard;
  heard.positionRead(kOrigin + 1'000'000, 44100);
  return heard;
}

// When the grid's step begins, in microseconds.
double stepMicros(const BeatGrid& grid, std::int64_t step) {
  return grid.micros + (double(step) / kStepsPerBeat - grid.beat) * 60e6 / grid.tempo;
}
}  // namespace

TEST(HeardClock, KeepsTheTightestBoundOfRecentReads) {
  // A device that reports the start of the chunk last taken (4 096 samples), read
  // up to a few ms after each take; reads before playing began say nothing.
  struct Read {
    std::int64_t lateMicros;  // after the moment the count took its value
    std::uint64_t played;
  };
  HeardClock heard;
  const std::vector<Read> reads = {{0, 0}, {3000, 4096}, {250, 8192}, {1800, 8192}, {900, 12288}};
  for (const Read& r : reads)
    heard.positionRead(kOrigin + std::int64_t(double(r.played) * kSampleMicros) + r.lateMicros,
                       r.played);
  ASSERT_TRUE(heard.known());
  EXPECT_NEAR(heard.heardMicros(0), double(kOrigin) + 250, 1);
  heard.setLatencyMicros(20000);
  EXPECT_NEAR(heard.heardMicros(44100), double(kOrigin) + 250 + 20000 + 1e6, 1);
  EXPECT_NEAR(heard.streamSampleAt(heard.heardMicros(12345.5)), 12345.5, 1e-6);
}

TEST(HeardClock, FollowsADeviceThatPlaysOffTheNominalRate) {
  // Reads of a device that takes 4 096 samples at a time, each read up to
  // 2 ms after the count moved (a pseudo-random lateness), for 30 s; then a
  // sample a third of a second ahead of the last read is timed.
  const struct {
    double speed;  // the device's rate over 44 100 Hz
    double lateMicros;
  } devices[] = {{1.0, 0.0}, {1.005, 0.0}, {1.0 / 1.005, 0.0}, {1.006, 2000.0}, {0.9995, 2000.0}};
  for (const auto& d : devices) {
    HeardClock heard;
    std::uint32_t noise = 12345;
    std::uint64_t p = 4096;
    for (; p < 44100 * 30; p += 4096) {
      noise = noise * 1103515245u + 12345u;
      const double late = d.lateMicros * double(noise >> 16 & 0xFF) / 255.0;
      heard.positionRead(kOrigin + std::int64_t(double(p) * kSampleMicros / d.speed + late), p);
    }
    EXPECT_NEAR(heard.rate(), 44100.0 * d.speed, 44100.0 * d.speed * 2e-5) << d.speed;
    const double ahead = double(p) + 44100.0 / 3;
    EXPECT_NEAR(heard.heardMicros(ahead), double(kOrigin) + ahead * kSampleMicros / d.speed,
                20 + d.lateMicros / 4)
        << d.speed;
  }
}

TEST(BeatGrid, StepsBeginOnTheFirstSampleHeardAtOrAfterTheirBeat) {
  struct Case {
    double tempo;
    double latencyMicros;
    std::uint32_t shortStep;  // every step is this long or one sample longer
  } cases[] = {{90.0, 0.0, 7350},  {123.7, 0.0, 5347}, {123.7, 31234.5, 5347},
               {300.0, 0.0, 2205}, {20.0, 0.0, 33075}, {999.0, 12.0, 662}};
  for (const Case& c : cases) {
    HeardClock heard = perfectDevice();
    heard.setLatencyMicros(c.latencyMicros);
    const BeatGrid grid{double(kOrigin) + 123456.7, -3.3, c.tempo};
    const std::int64_t first = stepAtSample(grid, heard, 0) + 1;
    std::int64_t previous = stepStartSample(grid, heard, first);
    for (std::int64_t step = first + 1; step < first + 2000; ++step) {
      const std::int64_t start = stepStartSample(grid, heard, step);
      ASSERT_GE(heard.heardMicros(double(start)), stepMicros(grid, step) - 1e-3) << c.tempo;
      ASSERT_LT(heard.heardMicros(double(start - 1)), stepMicros(grid, step)) << c.tempo;
      ASSERT_GE(start - previous, c.shortStep) << c.tempo << " step " << step;
      ASSERT_LE(start - previous, c.shortStep + 1) << c.tempo << " step " << step;
      EXPECT_EQ(stepAtSample(grid, heard, start), step);
      EXPECT_EQ(stepAtSample(grid, heard, start - 1), step - 1);
      previous = start;
    }
  }
}

class StepLockRun : public ::testing::Test {
 protected:
  void SetUp() override {
    resetToStartupState();
    // Silent and cheap: only the clock and the delay line run; the triggers
    // still fire and the clock is what is checked.
    for (int& enable : Master.enable) enable = 0;
  }

  // Renders from stream sample p for `blocks` blocks with the clock corrected
  // before each, as the scheduler does, and checks every step that begins: on
  // the grid's first sample at or after its beat, and the pattern's step the
  // grid's step modulo 32 (step 0 on the session's bar line).
  void run(const BeatGrid& grid, std::int64_t blocks, std::int64_t slack = 0) {
    for (std::int64_t b = 0; b < blocks; ++b, p += kBlockSamples) {
      lock.steer(globalEngine, grid, heard, p);
      jumps += lock.jumped() ? 1 : 0;
      std::uint32_t done = 0;
      // Every step beginning inside the block, seen on the engine itself: the
      // clock moves on at exactly the sample its countdown ends.
      while (samplesToNextStep <= kBlockSamples - done) {
        const int before = currentStep;
        const std::uint32_t upTo = samplesToNextStep - 1;
        renderSamples(out, upTo);
        ASSERT_EQ(currentStep, before) << "moved on before its countdown ended";
        renderSamples(out, 1);
        ASSERT_NE(currentStep, before);
        done += upTo + 1;
        const std::int64_t start = p + done - 1;
        const std::int64_t step = stepAtSample(grid, heard, start + slack);
        ASSERT_LE(std::llabs(stepStartSample(grid, heard, step) - start), slack)
            << "a step began off the grid";
        ASSERT_EQ(currentStep, int((((step - lock.top()) % 32) + 32) % 32))
            << "the pattern's step is not the grid's";
        ++steps;
        starts.push_back({start, step});
      }
      renderSamples(out, kBlockSamples - done);
    }
  }

  double out[kBlockSamples];
  HeardClock heard = perfectDevice();
  StepLock lock;
  std::int64_t p = 3 * 44100 + 1234;
  int jumps = 0;
  std::int64_t steps = 0;
  struct Start {
    std::int64_t sample, gridStep;
  };
  std::vector<Start> starts;
};

TEST_F(StepLockRun, HoldsAStepOfNoWholeSamplesForAnHourWithoutDrift) {
  Master.bpm = 123.7f;  // the engine's own step: 5 356 samples; the grid's 5 347.6
  const BeatGrid grid{double(kOrigin), 0.0, 123.7};
  run(grid, 20 * 3600);
  EXPECT_EQ(jumps, 1);  // the lock itself, then never again
  EXPECT_NEAR(double(steps), 3600 * 123.7 * 4 / 60, 2);
}

TEST_F(StepLockRun, FollowsTempoChangesAndJumpsOnlyWhenTheGridMoves) {
  Master.bpm = 90.0f;
  BeatGrid grid{double(kOrigin), 0.5, 90.0};
  run(grid, 200);
  // A peer's new tempo keeps the beat where it stands at the change, which
  // comes a little after the sample about to be rendered is heard.
  const auto changeTempo = [&](double tempo) {
    const double at = heard.heardMicros(double(p)) + 12345.0;
    grid = {at, grid.beat + (at - grid.micros) * grid.tempo / 60e6, tempo};
  };
  changeTempo(137.9);
  run(grid, 200);
  changeTempo(61.25);
  run(grid, 200);
  EXPECT_EQ(jumps, 1) << "a tempo change must not jump the clock";
  // A nudge of 5 ms (a device's latency learnt, say) is taken up by one step.
  grid.micros += 5000;
  run(grid, 100);
  EXPECT_EQ(jumps, 1);
  // A session whose bar lines are elsewhere (another one joined): one jump.
  grid.beat += 1.37;
  run(grid, 100);
  EXPECT_EQ(jumps, 2);
  lock.forget();
  run(grid, 10);
  EXPECT_EQ(jumps, 3);
}

// A session faster than the BPM field's 300 (the library allows up to 999):
// a block then holds two step starts, both on the grid (the correction before
// the block fixes the step playing's end and the next step's length); above
// 600 bpm it holds three, and the third takes the length of the tempo the drum
// machine took from the session: within a sample of the grid, the next
// block's correction putting the phase back, so it never drifts.
TEST_F(StepLockRun, FollowsASessionFasterThanTheField) {
  struct Case {
    double tempo;
    std::int64_t slack;
  };
  for (const Case c : {Case{400.0, 0}, Case{517.3, 0}, Case{700.0, 1}, Case{999.0, 1}}) {
    SCOPED_TRACE(c.tempo);
    SetUp();
    lock.forget();
    jumps = 0;
    steps = 0;
    Master.bpm = float(c.tempo);  // what the drum machine takes from the session
    const BeatGrid grid{double(kOrigin), 0.0, c.tempo};
    run(grid, 20 * 600, c.slack);
    EXPECT_EQ(jumps, 1);
    EXPECT_NEAR(double(steps), 600 * c.tempo * 4 / 60, 2);
  }
}

// A start, as peers start: silent until the first bar line at or after the
// start, the pattern's step 1 there, and its top on that bar from then on
// (every other bar); a start whose bar has passed when it is heard has the
// pattern come in at once, in its place from that bar; restart() puts the top
// back on the grid's step 0.
TEST_F(StepLockRun, AStartBeginsThePatternOnTheNextBarsFirstBeat) {
  Master.bpm = 100.0f;
  const BeatGrid grid{double(kOrigin), 0.0, 100.0};  // a bar: 2.4 s, 16 steps of 6 615 samples
  for (const double afterMicros : {300'000.0, 3'000'000.0, -3'000'000.0}) {
    SCOPED_TRACE(afterMicros);
    run(grid, 40);
    const double startMicros = heard.heardMicros(double(p)) + afterMicros;
    const std::int64_t from = std::int64_t(std::ceil(heard.streamSampleAt(startMicros)));
    const std::int64_t heardFrom = p;
    lock.startAtBar(startMicros);
    starts.clear();
    run(grid, 200);
    ASSERT_FALSE(starts.empty());
    // The pattern's top: the first bar at or after the start.
    EXPECT_EQ(lock.top() % 16, 0);
    EXPECT_GE(stepStartSample(grid, heard, lock.top()), from);
    EXPECT_LT(stepStartSample(grid, heard, lock.top() - 16), from);
    if (stepStartSample(grid, heard, lock.top()) >= heardFrom) {
      // Waited for: the first step to begin (none begins while it waits) is the
      // top, the pattern's step 1 (run() checks the pattern's steps).
      EXPECT_EQ(starts.front().gridStep, lock.top());
    } else {
      EXPECT_LT(starts.front().sample - heardFrom, 6615) << "came in at once";
    }
    EXPECT_EQ(jumps, 2) << "the lock, then the start's own jump, no other";
    jumps = 1;
  }
  // A start put on a bar line (alone, the session puts its bar where the sound
  // comes back) is that bar's, within the rounding of the two.
  run(grid, 40);
  const double soon = heard.heardMicros(double(p)) + 100'000;
  const double bar = double(kOrigin) + std::ceil((soon - double(kOrigin)) / 2.4e6) * 2.4e6;
  lock.startAtBar(bar + 3.0);  // 3 us late: the same bar
  starts.clear();
  run(grid, 100);
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(double(starts.front().gridStep), std::round((bar - double(kOrigin)) / 2.4e6) * 16);
  lock.restart();
  run(grid, 10);
  EXPECT_EQ(lock.top(), 0);
}
