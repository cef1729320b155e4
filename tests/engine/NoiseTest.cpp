// The shared noise source, the noise voice and the silent fourth track.
#include <gtest/gtest.h>

#include <vector>

#include "engine/EngineState.h"
#include "engine/NoiseSource.h"
#include "engine/SampleEngine.h"
#include "tests/support/EngineReset.h"

TEST(WhiteNoise, FirstValuesOfTheSequence) {
  // The sequence depends on the generator's state, so it has to start from the reset one.
  resetEngine();
  const struct {
    std::uint32_t r;
    double value;
  } expected[] = {{41, -0.99749748}, {18467, 0.12717063}, {6334, -0.61339152}};
  // Each draw steps the state first and then takes 15 bits of it, 0 to 32767, spread over -1 to 1:
  // 41 / 32767 * 2 - 1 = -0.99749748.
  for (const auto& e : expected) {
    const double value = whiteNoise();
    EXPECT_EQ(value, double(e.r) * kNoiseScale * 2.0 - 1.0);
    EXPECT_EQ((noiseState >> 16) & 0x7FFF, e.r);
    EXPECT_NEAR(value, e.value, 5e-9);
  }
}

// The block form steps four groups of draws side by side, four groups ahead
// at a time, and the skip composes the generator's steps: every count, whole
// groups of four or not, and every stride must give the draws one by one.
TEST(WhiteNoise, BlockFormAndSkipGiveTheDrawsOneByOne) {
  for (std::uint32_t seed : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    for (std::uint32_t stride = 1; stride <= 3; ++stride) {
      // Counts up to 19 cover no draws at all, which must leave the state alone, and up to four
      // groups of four with each possible remainder.
      for (std::uint32_t count = 0; count <= 19; ++count) {
        std::uint32_t oneByOne = seed, block = seed, skipped = seed;
        std::vector<double> expected(count), actual(count);
        for (double& x : expected) {
          x = whiteNoise(oneByOne);
          // A stride keeps one draw and throws away the next stride - 1, after the last value too.
          // Count 5 with stride 3 keeps draws 1, 4, 7, 10 and 13 and uses up 15, hence count *
          // stride in the skip.
          for (std::uint32_t k = 1; k < stride; ++k) whiteNoise(oneByOne);
        }
        whiteNoiseBlock(block, actual.data(), count, stride);
        skipWhiteNoise(skipped, count * stride);
        ASSERT_EQ(actual, expected)
            << "seed " << seed << " count " << count << " stride " << stride;
        // Equal values are not enough: whoever draws next continues from this state.
        ASSERT_EQ(block, oneByOne) << "seed " << seed << " count " << count << " stride " << stride;
        ASSERT_EQ(skipped, oneByOne)
            << "seed " << seed << " count " << count << " stride " << stride;
      }
    }
  }
  std::uint32_t oneByOne = 12345, skipped = 12345;
  for (int i = 0; i < 100000; ++i) whiteNoise(oneByOne);
  skipWhiteNoise(skipped, 100000);
  EXPECT_EQ(skipped, oneByOne) << "a long skip";
}

TEST(NoiseVoice, SilentUntilTriggeredThenADifferenceOfDecayingNoise) {
  resetEngine();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(renderNoise(), 0.0f);
  triggerNoise();
  const float y = renderNoise();
  EXPECT_EQ(noiseVoice.amp, 0.999f) << "the decay applies before the first value is used";
  EXPECT_EQ(y, noiseVoice.x1) << "nothing to subtract two samples back yet";
  const float x = noiseVoice.x1;
  renderNoise();
  // The history moves along by one each sample, so the first value is now the one that the third
  // sample subtracts.
  EXPECT_EQ(noiseVoice.x2, x);
  // A retrigger restarts the envelope but keeps the history of the last stroke.
  const float keptX1 = noiseVoice.x1, keptX2 = noiseVoice.x2;
  triggerNoise();
  EXPECT_EQ(noiseVoice.x1, keptX1);
  EXPECT_EQ(noiseVoice.x2, keptX2);
  EXPECT_EQ(noiseVoice.amp, 1.0f);
}

namespace {
// Continues from the engine's current state, so runs to be compared need the same setup before
// each.
std::vector<double> renderSeconds(double seconds) {
  std::vector<double> out;
  for (int i = 0; i < int(seconds * 44100); ++i) out.push_back(renderSample());
  return out;
}
// The reset also rewinds the noise generator; without it two runs would differ in their draws
// alone.
void soundAllThreeTracks() {
  resetToStartupState();
  for (int s = 0; s < kSteps; s += 2) Sequence.steps[s][1] = Sequence.steps[s][2] = 1;
  SnareDrum = {0.1f, 0.7f, 0.05f, {0.4f, 0.5f}, {0.6f, 0.6f}, 0.2f};
}
}  // namespace

TEST(SilentTrack, ChangesNothingThatIsHeard) {
  soundAllThreeTracks();
  const auto reference = renderSeconds(2.0);
  soundAllThreeTracks();
  // The fourth track is triggered at every step. If it took even one draw from the shared
  // generator, the snare and the noise voice would change and the exact comparison would fail.
  for (int s = 0; s < kSteps; ++s) Sequence.steps[s][3] = 1;
  Master.enable[3] = 0;
  Master.gain[3] = 1.0f;
  EXPECT_EQ(renderSeconds(2.0), reference);
  EXPECT_EQ(silentVoice.values[2], 1.0f);
  EXPECT_EQ(silentVoice.values[5], 0.999f);
}

TEST(NoiseVoice, DisablingSharesTheGeneratorDifferentlyAndResumesTheStroke) {
  soundAllThreeTracks();
  const auto both = renderSeconds(1.0);
  soundAllThreeTracks();
  Master.enable[1] = 0;
  EXPECT_NE(renderSeconds(1.0), both) << "the snare's draws shift the noise voice's values";

  resetToStartupState();
  Master.enable[0] = 0;
  triggerNoise();
  // All the samples of this part together stay below the 5292 of a step, so no trigger of the
  // pattern restarts the envelope.
  for (int i = 0; i < 100; ++i) renderSample();
  const float amp = noiseVoice.amp;
  Master.enable[2] = 0;
  for (int i = 0; i < 1000; ++i) renderSample();
  EXPECT_EQ(noiseVoice.amp, amp) << "a disabled voice stands still";
  Master.enable[2] = 1;
  renderSample();
  // Exactly one decay step since the voice was disabled, not one for each of the 1000 samples in
  // between. The product is formed in double and rounded to float once.
  EXPECT_EQ(noiseVoice.amp, float(double(0.999f) * double(amp)));
}
