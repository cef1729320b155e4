// Engines as instances: two side by side share nothing, and the step clock can be relocated and
// its next step's length fixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "tests/support/BenchStates.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {
constexpr int kBlocks = 60;  // three seconds: every voice triggered, the delay line fed

std::vector<std::int16_t> renderAlone(Engine& engine) {
  std::vector<std::int16_t> samples(kBlocks * kBlockSamples);
  for (int b = 0; b < kBlocks; ++b) renderNextBlock(engine, samples.data() + b * kBlockSamples);
  return samples;
}

std::unique_ptr<Engine> busyEngine() {
  auto engine = startupEngine();
  applyBusyState(*engine);
  return engine;
}

std::unique_ptr<Engine> benchEngine(int state) {
  auto engine = std::make_unique<Engine>();
  applyBenchState(*engine, state);
  return engine;
}

bool sameRunningState(const Engine& a, const Engine& b) {
  return std::memcmp(&a.running, &b.running, sizeof(RunningState)) == 0;
}
}  // namespace

// Rendered in turns, block by block and sample by sample, each engine gives
// what it gives alone, and the drum machine's own engine is left untouched.
TEST(EngineInstance, TwoEnginesSideBySideRenderWhatEachRendersAlone) {
  using MakeEngine = std::unique_ptr<Engine> (*)();
  const struct {
    MakeEngine first, second;
  } pairs[] = {
      {busyEngine, [] { return benchEngine(3); }},
      {[] { return benchEngine(5); }, busyEngine},
      {startupEngine, [] { return benchEngine(6); }},
  };
  for (const auto& pair : pairs) {
    const auto firstAlone = pair.first();
    const auto secondAlone = pair.second();
    const std::vector<std::int16_t> expectedFirst = renderAlone(*firstAlone);
    const std::vector<std::int16_t> expectedSecond = renderAlone(*secondAlone);
    ASSERT_NE(expectedFirst, expectedSecond) << "the pair must sound different";

    resetToStartupState();
    const std::vector<std::uint8_t> globalBefore(
        reinterpret_cast<const std::uint8_t*>(&globalEngine),
        reinterpret_cast<const std::uint8_t*>(&globalEngine) + sizeof(Engine));
    const auto first = pair.first();
    const auto second = pair.second();
    std::vector<std::int16_t> gotFirst(expectedFirst.size()), gotSecond(expectedSecond.size());
    for (int b = 0; b < kBlocks; ++b) {
      renderNextBlock(*first, gotFirst.data() + b * kBlockSamples);
      renderNextBlock(*second, gotSecond.data() + b * kBlockSamples);
    }
    EXPECT_EQ(gotFirst, expectedFirst);
    EXPECT_EQ(gotSecond, expectedSecond);
    EXPECT_EQ(std::memcmp(globalBefore.data(), &globalEngine, sizeof(Engine)), 0)
        << "the drum machine's engine was touched";

    // Sample by sample, interleaved, against each one's own sample-by-sample run.
    const auto firstPlain = pair.first();
    const auto secondPlain = pair.second();
    const auto firstMixed = pair.first();
    const auto secondMixed = pair.second();
    refreshVoiceRates(*firstPlain);
    refreshVoiceRates(*secondPlain);
    refreshVoiceRates(*firstMixed);
    refreshVoiceRates(*secondMixed);
    std::vector<double> plainFirst(3 * kBlockSamples), plainSecond(3 * kBlockSamples);
    for (double& s : plainFirst) s = renderSample(*firstPlain);
    for (double& s : plainSecond) s = renderSample(*secondPlain);
    for (std::size_t i = 0; i < plainFirst.size(); ++i) {
      ASSERT_EQ(renderSample(*firstMixed), plainFirst[i]) << "sample " << i;
      ASSERT_EQ(renderSample(*secondMixed), plainSecond[i]) << "sample " << i;
    }
    EXPECT_TRUE(sameRunningState(*firstMixed, *firstPlain));
    EXPECT_TRUE(sameRunningState(*secondMixed, *secondPlain));
  }
}

// A constructed engine is the drum machine's engine as static construction
// leaves it, and the reset brings a played engine back there.
TEST(EngineInstance, ConstructionAndResetGiveTheStartValues) {
  resetEngine();
  const auto fresh = std::make_unique<Engine>();
  EXPECT_EQ(std::memcmp(fresh.get(), &globalEngine, sizeof(Engine)), 0);
  const auto played = busyEngine();
  fixNextStepLength(*played, 7);
  renderAlone(*played);
  resetEngine(*played);
  EXPECT_EQ(std::memcmp(fresh.get(), played.get(), sizeof(Engine)), 0);
}

// Relocating the clock: from anywhere, the next sample begins the step asked
// for, fires that step's triggers (and only those) and starts its full length.
TEST(EngineInstance, BeginStepAtNextSampleFiresThatStep) {
  for (int step : {0, 2, 5, 14, 31}) {
    const auto engine = busyEngine();
    locateStepClock(*engine, (step + 13) % kSteps, 4000);
    beginStepAtNextSample(*engine, step);
    renderSample(*engine);
    const RunningState& run = engine->running;
    const int* flags = engine->sequence.steps[step];
    EXPECT_EQ(run.currentStep, step);
    EXPECT_EQ(samplesLeftInStep(*engine), stepLength(engine->master.bpm) - 1) << step;
    EXPECT_EQ(run.bassDrumVoice.ampAttackRate != 0.0f, flags[0] != 0) << step;
    EXPECT_EQ(run.snareDrumVoice.ampAttackRate != 0.0f, flags[1] != 0) << step;
    EXPECT_EQ(run.noiseVoice.decay != 0.0f, flags[2] != 0) << step;
    EXPECT_EQ(run.silentVoice.values[2] != 0.0f, flags[3] != 0) << step;
  }
  const auto engine = startupEngine();
  locateStepClock(*engine, 3, 10);
  EXPECT_EQ(samplesLeftInStep(*engine), 9u);
  for (int i = 0; i < 9; ++i) renderSample(*engine);
  EXPECT_EQ(engine->running.currentStep, 3);
  renderSample(*engine);
  EXPECT_EQ(engine->running.currentStep, 4) << "the tenth sample begins the next step";
}

// A fixed length holds for the one step that begins next; the step after it
// takes the tempo's length again.
TEST(EngineInstance, FixedStepLengthHoldsForOneStep) {
  for (std::uint32_t fixed : {1u, 2u, 5291u, 5293u, 100000u}) {
    const auto engine = busyEngine();
    const std::uint32_t tempoStep = stepLength(engine->master.bpm);
    locateStepClock(*engine, 7, 3);
    fixNextStepLength(*engine, fixed);
    std::vector<int> stepAt;
    for (std::uint32_t i = 0; i < 2 + fixed + tempoStep + 1; ++i) {
      renderSample(*engine);
      stepAt.push_back(engine->running.currentStep);
    }
    EXPECT_EQ(stepAt[1], 7) << fixed;
    EXPECT_EQ(stepAt[2], 8) << fixed;
    EXPECT_EQ(stepAt[2 + fixed - 1], 8) << fixed;
    EXPECT_EQ(stepAt[2 + fixed], 9) << fixed;
    EXPECT_EQ(stepAt[2 + fixed + tempoStep - 1], 9) << fixed;
    EXPECT_EQ(stepAt[2 + fixed + tempoStep], 10) << fixed;
  }
  // The block render takes the fixed length as the sample-by-sample one does.
  const auto plain = busyEngine();
  const auto block = busyEngine();
  for (Engine* e : {plain.get(), block.get()}) {
    refreshVoiceRates(*e);
    locateStepClock(*e, 3, 700);
    fixNextStepLength(*e, 1234);
  }
  std::vector<double> expected(kBlockSamples), got(kBlockSamples);
  for (double& s : expected) s = renderSample(*plain);
  renderSamples(*block, got.data(), kBlockSamples);
  EXPECT_EQ(std::memcmp(expected.data(), got.data(), got.size() * sizeof(double)), 0);
  EXPECT_TRUE(sameRunningState(*plain, *block));
  EXPECT_EQ(block->running.samplesToNextStep, plain->running.samplesToNextStep);
}
