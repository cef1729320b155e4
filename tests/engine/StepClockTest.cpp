// The step clock: step lengths, when steps begin and which triggers fire.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "engine/StepClock.h"
#include "tests/support/EngineReset.h"

// A step is a quarter of a beat: 60 * 44100 / 4 = 661500 samples divided by the tempo, and at
// least 1. The cases fit a tempo cut down to quarters first: 120.3 counts as 120.25 and gives
// 5501, and 0.2 becomes 0, which is no valid tempo.
TEST(StepClock, StepLengthFromTempo) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float bpm;
    std::uint32_t samples;
  } cases[] = {
      {125.0f, 5292},
      {300.0f, 2205},
      {1.0f, 661500},
      {120.3f, 5501},
      {0.25f, 2646000},
      {661500.0f, 1},
      {1e9f, 1},
      {inf, 1},
      // No valid step length: played at the slowest tempo the panel offers.
      {0.2f, 661500},
      {0.0f, 661500},
      {-5.0f, 661500},
      {-inf, 661500},
      {nan, 661500},
  };
  for (const Case& c : cases) EXPECT_EQ(stepLength(c.bpm), c.samples) << "bpm " << c.bpm;
}

class StepClockRun : public ::testing::Test {
 protected:
  void SetUp() override { resetToStartupState(); }
  // Renders until the call numbered `call` (counting from 1) has been made.
  void renderUpTo(std::uint64_t call) {
    // Call numbers are absolute within a test; a renderSample made directly is not counted.
    while (calls < call) {
      renderSample();
      ++calls;
    }
  }
  std::uint64_t calls = 0;
};

TEST_F(StepClockRun, StepsBeginAndFireOnTime) {
  // Step n begins during call n * 5292, so step 0 has only 5291 calls before step 1 takes over.
  renderUpTo(5291);
  EXPECT_EQ(currentStep, 0);
  EXPECT_EQ(bassDrumVoice.ampAttackRate, 0.0f) << "nothing fires during step 0";
  renderUpTo(5292);
  EXPECT_EQ(currentStep, 1);
  EXPECT_EQ(samplesToNextStep, 5292u);
  renderUpTo(21167);
  EXPECT_EQ(bassDrumVoice.ampAttackRate, 0.0f);
  renderUpTo(21168);  // the clock enters step 4, the first bass drum of the default pattern
  EXPECT_EQ(currentStep, 4);
  EXPECT_EQ(bassDrumVoice.ampAttackRate, 0.0029024943f);
  EXPECT_EQ(bassDrumVoice.freqEnv, 1.0f) << "the pitch envelope jumps on the trigger sample";
}

TEST_F(StepClockRun, StepZeroFiresOnlyAfterTheWrap) {
  Sequence.steps[0][2] = 1;
  // The 32 steps take 32 * 5292 = 169344 calls. The clock starts out inside step 0 without
  // entering it, so its triggers wait for the wrap.
  renderUpTo(169343);
  EXPECT_EQ(noiseVoice.decay, 0.0f);
  renderUpTo(169344);
  EXPECT_EQ(currentStep, 0);
  EXPECT_EQ(noiseVoice.decay, 0.99900001f);
}

TEST_F(StepClockRun, TempoChangeTakesEffectAtTheNextStep) {
  renderUpTo(100);
  Master.bpm = 300.0f;
  // Step 1 still begins at call 5292: the length is read when a step begins, and the running one
  // keeps its own.
  renderUpTo(5292);
  EXPECT_EQ(currentStep, 1);
  EXPECT_EQ(samplesToNextStep, 2205u);
}

TEST_F(StepClockRun, DisabledTrackIsArmedButStandsStill) {
  Master.enable[0] = 0;
  renderUpTo(21168 + 100);
  EXPECT_EQ(bassDrumVoice.ampAttackRate, 0.0029024943f) << "a trigger still arms the voice";
  EXPECT_EQ(bassDrumVoice.amp, 0.0f) << "but nothing of it advances";
  Master.enable[0] = 1;
  renderSample();
  // One attack step, not 101: the samples passed while disabled do not count.
  EXPECT_EQ(bassDrumVoice.amp, 0.0029024943f) << "the attack runs from the moment it is enabled";
}

TEST_F(StepClockRun, SilencedTracksStillStepTheDelayLine) {
  Master.enable[0] = Master.enable[1] = Master.enable[2] = 0;
  Delay = {0.0f, 0.5f};
  // Runs past the bass drum's trigger at call 21168, so an armed but disabled voice must not leak
  // into the delay line either.
  for (int i = 0; i < 30000; ++i) ASSERT_EQ(renderSample(), 0.0);
}
