// The drums' envelopes, oscillator phase, rates and filter, and their guards against odd values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/BassDrumVoice.h"
#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/LadderFilter.h"
#include "engine/SnareDrumVoice.h"
#include "tests/support/EngineReset.h"

namespace {
// Samples an envelope takes to reach `target`, counting the first step as 1.
int samplesUntil(float value, float attackRate, float decayRate, float target) {
  // The rates are by-value copies that carry over between iterations, so once the attack rate is
  // cleared the decay takes over. The match is exact, which works because the envelope clamps onto
  // 0 and 1. The cap turns a target that is never hit into -1 instead of a hang.
  for (int n = 1; n < 1000000; ++n) {
    advanceEnvelope(value, attackRate, decayRate);
    if (value == target) return n;
  }
  return -1;
}
}  // namespace

TEST(DrumEnvelope, AttackAndDecayTimes) {
  // The rate is the change per sample: 0.03125 s at 44100 Hz is 1378.125 samples, so a fall from 1
  // reaches 0 on step 1379.
  const float decay003125 = float(-1.0 / (double(0.03125f) * 44100.0));
  EXPECT_EQ(samplesUntil(0.0f, kDrumAttackRate, decay003125, 1.0f), 345) << "from 0";
  EXPECT_EQ(samplesUntil(0.5f, kDrumAttackRate, decay003125, 1.0f), 173) << "from 0.5";
  EXPECT_EQ(samplesUntil(1.0f, 0.0f, decay003125, 0.0f), 1379) << "decay of 0.03125 s";
  // A decay time of 0 divides to minus infinity; a single step then overshoots and is clamped to
  // 0.
  EXPECT_EQ(samplesUntil(1.0f, 0.0f, -INFINITY, 0.0f), 1) << "decay time 0";
  float value = 0.25f, attack = INFINITY;
  advanceEnvelope(value, attack, -1.0f);
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(attack, 0.0f) << "an infinite attack ends on its first sample";
}

TEST(DrumEnvelope, AttackSumOfExactlyOneStaysInTheAttack) {
  // Both values are exact in binary, so the sum is exactly 1. The attack ends only when a sum
  // exceeds 1, which the second call's 1.25 does.
  float value = 0.75f, attack = 0.25f;
  advanceEnvelope(value, attack, -0.1f);
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(attack, 0.25f);
  advanceEnvelope(value, attack, -0.1f);
  EXPECT_EQ(attack, 0.0f);
}

TEST(DrumRates, NoteToHz) {
  // The tolerance is tight enough to rule out a plain 440.
  EXPECT_NEAR(noteToHz(69.0f), 440.00005, 1e-5);
  EXPECT_NEAR(noteToHz(0.0f), 8.1758, 1e-4);
  EXPECT_NEAR(noteToHz(127.0f), 12543.86, 1e-2);
}

TEST(DrumRates, RefreshFollowsTheCurrentStepsBlend) {
  resetToStartupState();
  BassDrum.pitch[0] = 0.0f;
  BassDrum.pitch[1] = 1.0f;
  // Halfway between pitches 0 and 1 is 0.5, and 0.5 * 127 gives note 63.5.
  Sequence.blend[0] = 0.5f;
  refreshVoiceRates();
  EXPECT_EQ(bassDrumVoice.phaseInc, float(noteToHz(63.5f) * kTwoOverRateSingle));
  EXPECT_EQ(bassDrumVoice.ampDecayRate, float(-1.0 / (0.03125 * 44100.0)));
  EXPECT_EQ(snareDrumVoice.ampDecayRate, -INFINITY) << "a decay time of 0";
}

TEST(LadderFilter, CutoffZeroKeepsTheFilterAtRest) {
  LadderFilter filter{};
  const DrumParams params{};
  for (int i = 0; i < 100; ++i) EXPECT_EQ(runLadderFilter(filter, 0.9, params, 0.3f), 0.0);
}

TEST(LadderFilter, PassesDirectCurrentAtNearlyUnitGain) {
  for (float cutoff : {0.2f, 0.5f, 1.0f}) {
    LadderFilter filter{};
    DrumParams params{};
    params.cutoff[0] = params.cutoff[1] = cutoff;
    double out = 0.0;
    // Only the last output counts: 200000 samples, about 4.5 s, let the filter settle first.
    for (int i = 0; i < 200000; ++i) out = runLadderFilter(filter, 0.5, params, 0.0f);
    EXPECT_NEAR(out / 0.5, 1.000006, 1e-5) << "cutoff " << cutoff;
  }
}

TEST(LadderFilter, RecoversFromARunawayState) {
  LadderFilter filter{};
  DrumParams params{};
  params.cutoff[0] = params.cutoff[1] = 1.0f;
  params.resonance = 1e6f;  // from a file: far beyond any control
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(std::isfinite(runLadderFilter(filter, 0.5, params, 0.0f)));
  // The filter keeps its state here, so the recovery has to start from whatever the huge resonance
  // left behind.
  params.resonance = 0.0f;
  double out = 0.0;
  for (int i = 0; i < 200000; ++i) out = runLadderFilter(filter, 0.5, params, 0.0f);
  EXPECT_NEAR(out, 0.5, 1e-4) << "sane values play normally again";
}

TEST(DrumPhase, StaysInRangeForOddPitchesAndRecovers) {
  resetToStartupState();
  BassDrum.pitch[0] = BassDrum.pitch[1] = 3.0f;  // note 381: beyond the single wrap's reach
  BassDrum.freqDecay = -0.5f;                    // an ever-rising pitch envelope
  triggerDrum(bassDrumVoice);
  for (int i = 0; i < 100000; ++i) {
    // Refreshing at sample 0 sets the rates before the first render; after that it recurs every
    // twentieth of a second.
    if (i % 2205 == 0) refreshVoiceRates();
    ASSERT_TRUE(std::isfinite(renderBassDrum()));
    ASSERT_TRUE(bassDrumVoice.phase >= -1.0f && bassDrumVoice.phase <= 1.0f) << "sample " << i;
  }
}

TEST(SnareDrum, StartValuesAreSilentAndAStoppedSnareFreezesItsFilter) {
  resetToStartupState();
  triggerDrum(snareDrumVoice);
  refreshVoiceRates();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(renderSnareDrum(), 0.0) << "cutoff 0, 0";

  SnareDrum = {0.01f, 0.5f, 0.01f, {0.5f, 0.5f}, {0.7f, 0.7f}, 0.2f};
  // The decay rates are derived from the parameters, so new parameters need a refresh before they
  // are heard.
  refreshVoiceRates();
  triggerDrum(snareDrumVoice);
  // Long enough for the 345-sample attack and a 0.01 s decay of 441 samples, so the amplitude is
  // exactly 0 afterwards.
  for (int i = 0; i < 2000; ++i) renderSnareDrum();
  ASSERT_EQ(snareDrumVoice.amp, 0.0f);
  const LadderFilter frozen = snareDrumVoice.filter;
  const std::uint32_t noiseBefore = noiseState;
  for (int i = 0; i < 500; ++i) ASSERT_EQ(renderSnareDrum(), 0.0);
  // Comparing bytes catches any change in the filter's state, even one too small to hear.
  EXPECT_EQ(std::memcmp(&frozen, &snareDrumVoice.filter, sizeof frozen), 0);
  EXPECT_NE(noiseState, noiseBefore) << "the snare draws noise at every sample it renders";
}

// The silent bass drum's stand-in for its sine has the sine's sign and zeros
// at every float phase from -1 to 1: all of them near +-1 and 0, where the sign
// turns, and a sweep of the rest.
TEST(BassDrum, SignOfSineHasTheSinesSign) {
  // A failed ASSERT returns only from this lambda, so the loops below carry on with the next
  // phase.
  const auto check = [](float phase) {
    const double sine = sineOfPhase(double(phase));
    const double stand = signOfSine(phase);
    // The sign bit tells -0 from +0, which a comparison with 0 can't.
    ASSERT_EQ(std::signbit(stand), std::signbit(sine)) << phase;
    ASSERT_EQ(stand == 0.0, sine == 0.0) << phase;
  };
  for (float edge : {1.0f, -1.0f, 0.0f, -0.0f}) {
    float below = edge, above = edge;
    for (int i = 0; i < 200000; ++i) {
      check(below);
      check(above);
      below = std::nextafter(below, -2.0f);
      above = std::nextafter(above, 2.0f);
      // Phases past the ends are outside the promise, so the walk stays on -1 or 1 once it gets
      // there.
      if (below < -1.0f) below = -1.0f;
      if (above > 1.0f) above = 1.0f;
    }
  }
  // Every 997th float in 0..1 by its bits, and its negative.
  for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); bits += 997) {
    check(std::bit_cast<float>(bits));
    check(-std::bit_cast<float>(bits));
  }
}
