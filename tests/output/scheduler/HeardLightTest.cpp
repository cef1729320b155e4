// The running light from the position heard: between a device's reports, behind its count, and a
// pass at every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "panel/ControlNames.h"
#include "tests/output/scheduler/FakeLoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/support/EngineReset.h"

namespace {

constexpr std::uint64_t kSilentSamples = std::uint64_t(kRingSlots) * kBlockSamples;
constexpr std::uint32_t kBlocks = 60;

// The step in effect at each of the engine's samples, run on its own.
std::vector<int> stepsOfSamples(float bpm) {
  resetToStartupState();
  Master.bpm = bpm;
  std::vector<int> steps;
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    refreshVoiceRates();
    for (std::uint32_t i = 0; i < kBlockSamples; ++i) {
      renderSample();
      steps.push_back(currentStep);
    }
  }
  resetToStartupState();
  Master.bpm = bpm;
  return steps;
}

std::string lit() { return highlights.empty() ? "" : highlights.back(); }

class HeardLightTest : public testing::Test {
 protected:
  void SetUp() override {
    fakeDevice = {};
    highlights.clear();
  }
  void TearDown() override { closeOutput(); }
};

}  // namespace

// A device that tells the position heard apart from its count: the light
// shows the step of the sample heard, also when that sample lies a period
// behind the count, in a block whose slot has been rendered again.
TEST_F(HeardLightTest, ShowsTheStepOfTheSampleHeard) {
  const struct {
    float bpm;
    std::int64_t lead;  // samples the position heard lies ahead of the count (behind: negative)
  } cases[] = {{132.0f, 0}, {300.0f, -1024}, {300.0f, -3000}, {700.0f, -2047}, {125.0f, 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " bpm, heard " << c.lead << " samples on");
    const std::vector<int> steps = stepsOfSamples(c.bpm);
    openOutput();
    highlights.clear();
    for (std::uint64_t played = 0; played < (kBlocks + 2) * std::uint64_t(kBlockSamples);
         played += 512) {
      const std::uint64_t heard = std::uint64_t(std::int64_t(played) + c.lead);
      fakeDevice.playedBytes = 2 * played;
      fakeDevice.heardBytes = 2 * heard;
      pumpOutput();
      if (heard < kSilentSamples + kBlockSamples || heard >= kBlocks * std::uint64_t(kBlockSamples))
        continue;
      ASSERT_EQ(lit(), stepLabelName(steps.at(heard - kSilentSamples))) << "heard " << heard;
    }
    closeOutput();
  }
}

// The main loop waits as outputWaitMilliseconds says (and nothing else wakes
// it): the light changes within 10 ms of each step's first sample being heard
// and never skips one, up to 300 bpm, with a count that moves by SDL's
// chunks and a position heard that moves in real time.
TEST_F(HeardLightTest, APassComesWithEveryStepHeard) {
  constexpr std::uint64_t kChunk = 4096;
  constexpr std::uint64_t kTenMs = 441;
  for (const float bpm : {125.0f, 120.3f, 240.0f, 300.0f}) {
    SCOPED_TRACE(testing::Message() << bpm << " bpm");
    const std::vector<int> steps = stepsOfSamples(bpm);
    openOutput();
    highlights.clear();
    std::uint64_t t = 0;  // samples heard so far, the time
    std::vector<std::pair<std::uint64_t, std::string>> passes;
    while (t < kBlocks * std::uint64_t(kBlockSamples)) {
      fakeDevice.playedBytes = 2 * (t / kChunk * kChunk);
      fakeDevice.heardBytes = 2 * t;
      pumpOutput();
      passes.push_back({t, lit()});
      const int wait = outputWaitMilliseconds();
      ASSERT_GT(wait, 0) << "a pass that does not wait spins";
      t += std::uint64_t(wait) * 441 / 10;
    }
    // Each step that begins while sound plays: the first pass at or after its
    // first sample shows it, no later than 10 ms after.
    std::size_t pass = 0;
    int stepsSeen = 0;
    for (std::uint64_t s = kBlockSamples; s < steps.size(); ++s) {
      if (steps[s] == steps[s - 1]) continue;
      const std::uint64_t heard = s + kSilentSamples;
      while (pass < passes.size() && passes[pass].first < heard) ++pass;
      if (pass == passes.size()) break;
      ASSERT_LE(passes[pass].first - heard, kTenMs) << "step " << steps[s] << " at " << heard;
      ASSERT_EQ(passes[pass].second, stepLabelName(steps[s])) << "at " << heard;
      ++stepsSeen;
    }
    EXPECT_GT(stepsSeen, 20);
    closeOutput();
  }
}
