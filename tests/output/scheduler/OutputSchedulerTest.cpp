// The scheduler against a device whose played count the test sets: feed, rendering, pause, wraps.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "panel/PanelHandle.h"
#include "tests/output/scheduler/FakeLoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

using Block = std::vector<std::int16_t>;
constexpr std::uint64_t kWrap32Bytes = std::uint64_t(1) << 32;
constexpr std::size_t kReferenceBlocks = 16;

// A value no rendered sample of the busy state takes for a whole slot, one per slot.
std::int16_t marker(std::uint32_t slot) { return std::int16_t(-20000 - int(slot)); }

Block markerBlock(std::uint32_t slot) { return Block(kBlockSamples, marker(slot)); }

Block ringSlot(std::uint32_t slot) {
  Block out(kBlockSamples);
  copyRingSlot(slot, out.data());
  return out;
}

void markRing() {
  for (std::uint32_t i = 0; i < kRingSamples; ++i)
    outputRing[i].store(marker(i / kBlockSamples), std::memory_order_relaxed);
}

// The busy state, run past its first step (the blocks before it are all
// silent and alike), with the ring and the counter back at their start.
void startEngine() {
  resetToStartupState();
  applyBusyState();
  for (int i = 0; i < 3; ++i) {
    refreshVoiceRates();
    renderBlock();
  }
  for (auto& sample : outputRing) sample.store(0, std::memory_order_relaxed);
  renderedBlocks = 0;
}

class OutputSchedulerTest : public testing::Test {
 protected:
  void SetUp() override {
    // What the engine renders, block by block, when each block gets its rate
    // refresh first: the scheduler must reproduce exactly this.
    startEngine();
    for (auto& block : reference_) {
      refreshVoiceRates();
      renderBlock();
      block = ringSlot((renderedBlocks - 1) % kRingSlots);
    }
    for (std::size_t i = 0; i < kReferenceBlocks; ++i)
      for (std::size_t j = 0; j < i; ++j)
        ASSERT_NE(reference_[i], reference_[j])
            << "fixture: blocks " << j << " and " << i << " must tell apart";

    startEngine();
    fakeDevice = {};
    panelHandle = reinterpret_cast<PnHandle>(&fakeDevice);
    openOutput();
    pauseOutput(0);  // counters from any earlier test back to block 0
    streamedBlocks.clear();
  }
  void TearDown() override { closeOutput(); }
  // A fresh start for each row of a table.
  void restart() {
    TearDown();
    SetUp();
  }

  void playTo(std::uint64_t bytes) {
    fakeDevice.playedBytes = bytes;
    pumpOutput();
  }

  std::array<Block, kReferenceBlocks> reference_;
};

TEST_F(OutputSchedulerTest, OpensTheDeviceOnTheWholeRingAndClosesIt) {
  EXPECT_EQ(fakeDevice.opens, 1);
  EXPECT_EQ(fakeDevice.samples, outputRing);
  EXPECT_EQ(fakeDevice.count, kRingSamples);
  closeOutput();
  EXPECT_EQ(fakeDevice.closes, 1);
  playTo(10 * kBlockBytes);
  EXPECT_EQ(renderedBlocks, 0u) << "no pass after the output is closed";
  EXPECT_TRUE(streamedBlocks.empty());
}

TEST_F(OutputSchedulerTest, BlockPlayingFromTheByteCount) {
  const struct {
    std::uint64_t bytes;
    std::uint32_t block;
  } cases[] = {
      {0, 0},
      {4409, 0},
      {4410, 1},
      {8819, 1},
      {8820, 2},
      {kWrap32Bytes - 1, 973915},
      {kWrap32Bytes, 973915},  // a 32-bit count would read 0 here
      {kWrap32Bytes + 2146 + 4410, 973916},
      {std::uint64_t(kBlockCounterWrap) * kBlockBytes - 1, kBlockCounterWrap - 1},
      {std::uint64_t(kBlockCounterWrap) * kBlockBytes, 0},
      {(std::uint64_t(kBlockCounterWrap) + 7) * kBlockBytes + 3, 7},
  };
  for (const auto& c : cases) {
    fakeDevice.playedBytes = c.bytes;
    pauseOutput(0);
    EXPECT_EQ(renderedBlocks, c.block) << c.bytes << " bytes";
    EXPECT_EQ(scopedBlocks, c.block) << c.bytes << " bytes";
  }
  EXPECT_TRUE(streamedBlocks.empty()) << "a resynchronisation streams nothing";
}

TEST_F(OutputSchedulerTest, SilentUntilTheFirstBlockHasPlayedThenStreamsItsZeros) {
  for (std::uint64_t bytes : {0u, 1u, 2000u, 4409u}) playTo(bytes);
  EXPECT_TRUE(streamedBlocks.empty());
  EXPECT_EQ(renderedBlocks, 0u);
  EXPECT_EQ(ringSlot(0), Block(kBlockSamples, 0));

  playTo(4410);
  ASSERT_EQ(streamedBlocks.size(), 1u);
  EXPECT_EQ(streamedBlocks[0].panel, panelHandle);
  EXPECT_EQ(streamedBlocks[0].name, "oscilloscope");
  EXPECT_EQ(streamedBlocks[0].samples, Block(kBlockSamples, 0));
  EXPECT_EQ(ringSlot(0), reference_[0]);
  EXPECT_EQ(ringSlot(1), Block(kBlockSamples, 0)) << "only the finished block's slot is rewritten";
  EXPECT_EQ(renderedBlocks, 1u);
  EXPECT_EQ(scopedBlocks, 1u);
}

// A pass that finds k blocks finished streams all k slots as they were played,
// then renders k blocks in a row; from k = 6 on, early ones are overwritten.
TEST_F(OutputSchedulerTest, PassFindingSeveralBlocksStreamsAllBeforeRenderingAny) {
  for (std::uint32_t k : {1u, 3u, 4u, 5u, 6u, 11u}) {
    restart();
    markRing();
    playTo(std::uint64_t(k) * kBlockBytes + 100);
    ASSERT_EQ(streamedBlocks.size(), k);
    for (std::uint32_t b = 0; b < k; ++b)
      EXPECT_EQ(streamedBlocks[b].samples, markerBlock(b % kRingSlots))
          << k << " found, block " << b;
    for (std::uint32_t slot = 0; slot < kRingSlots; ++slot) {
      // The last block of the pass that went into this slot, if any.
      const Block expected = slot < k ? reference_[slot + (k - 1 - slot) / kRingSlots * kRingSlots]
                                      : markerBlock(slot);
      EXPECT_EQ(ringSlot(slot), expected) << k << " found, slot " << slot;
    }
    EXPECT_EQ(renderedBlocks, k);
    EXPECT_EQ(scopedBlocks, k);
  }
}

TEST_F(OutputSchedulerTest, PauseSilencesTheRingThenSkipsTheMissedBlocks) {
  playTo(2 * kBlockBytes);
  markRing();
  pauseOutput(1);
  EXPECT_EQ(renderedBlocks, 2u) << "silencing leaves the counters";
  EXPECT_EQ(scopedBlocks, 2u);
  for (std::uint32_t slot = 0; slot < kRingSlots; ++slot)
    EXPECT_EQ(ringSlot(slot), Block(kBlockSamples, 0));

  streamedBlocks.clear();
  fakeDevice.playedBytes = 9 * kBlockBytes + 5;  // the dialog held the loop for seven blocks
  pauseOutput(0);
  EXPECT_EQ(renderedBlocks, 9u);
  EXPECT_EQ(scopedBlocks, 9u);
  EXPECT_TRUE(streamedBlocks.empty()) << "skipped blocks are not streamed";

  playTo(10 * kBlockBytes);
  ASSERT_EQ(streamedBlocks.size(), 1u);
  EXPECT_EQ(streamedBlocks[0].samples, Block(kBlockSamples, 0));
  EXPECT_EQ(ringSlot(9 % kRingSlots), reference_[2]) << "the engine carries on where it stopped";
  EXPECT_EQ(renderedBlocks, 10u);
}

TEST_F(OutputSchedulerTest, DeviceThatCannotTellStopsEveryPass) {
  playTo(3 * kBlockBytes);
  streamedBlocks.clear();
  fakeDevice.playedBytes.reset();
  pumpOutput();
  pauseOutput(0);
  EXPECT_EQ(renderedBlocks, 3u);
  EXPECT_EQ(scopedBlocks, 3u);
  EXPECT_TRUE(streamedBlocks.empty());
}

// Each pass across a wrap finds one block, streams the slot the stream played
// and rewrites that slot: block number mod 5, with the 64-bit block number.
TEST_F(OutputSchedulerTest, OneBlockAPassAcrossTheWraps) {
  const struct {
    const char* what;
    std::uint64_t firstBlock;
  } cases[] = {
      {"32-bit byte count", kWrap32Bytes / kBlockBytes - 3},
      {"block counters", std::uint64_t(kBlockCounterWrap) - 3},
      {"block counters twice", 2 * std::uint64_t(kBlockCounterWrap) - 3},
  };
  for (const auto& c : cases) {
    restart();
    fakeDevice.playedBytes = c.firstBlock * kBlockBytes + 1234;
    pauseOutput(0);
    for (std::uint64_t n = 0; n < 8; ++n) {
      const std::uint64_t block = c.firstBlock + n;
      const std::uint32_t slot = std::uint32_t(block % kRingSlots);
      markRing();
      streamedBlocks.clear();
      playTo((block + 1) * kBlockBytes + 1234);
      ASSERT_EQ(streamedBlocks.size(), 1u) << c.what << ", block " << block;
      EXPECT_EQ(streamedBlocks[0].samples, markerBlock(slot)) << c.what << ", block " << block;
      for (std::uint32_t s = 0; s < kRingSlots; ++s)
        EXPECT_EQ(ringSlot(s), s == slot ? reference_[n] : markerBlock(s))
            << c.what << ", block " << block;
      const auto counter = std::uint32_t((block + 1) % kBlockCounterWrap);
      EXPECT_EQ(renderedBlocks, counter) << c.what;
      EXPECT_EQ(scopedBlocks, counter) << c.what;
    }
  }
}

// The running light, against the step clock run sample by sample: stepSamples[k] is
// the step in effect at the engine's k-th sample from the fixture's start.
class RunningLightTest : public OutputSchedulerTest {
 protected:
  static constexpr std::uint32_t kSilentBlocks = kRingSlots;  // the ring's first turn
  static constexpr std::uint32_t kEngineBlocks = 40;

  void startAt(float bpm) {
    startEngine();
    Master.bpm = bpm;
    stepSamples_.clear();
    for (std::uint32_t b = 0; b < kEngineBlocks; ++b) {
      refreshVoiceRates();
      for (std::uint32_t i = 0; i < kBlockSamples; ++i) {
        renderSample();
        stepSamples_.push_back(currentStep);
      }
    }
    closeOutput();
    startEngine();
    Master.bpm = bpm;
    fakeDevice = {};
    openOutput();
    pauseOutput(1);  // the ring silent, as at start-up
    pauseOutput(0);  // both counters back to block 0
    streamedBlocks.clear();
    highlights.clear();
  }

  // The label of the step heard at a played byte count, when the engine's blocks
  // are heard `late` blocks after the ring's first turn.
  std::string labelHeardAt(std::uint64_t bytes, std::uint32_t late = 0) const {
    const std::uint64_t sample = bytes / 2 - std::uint64_t(kSilentBlocks + late) * kBlockSamples;
    char label[8];
    std::snprintf(label, sizeof label, "seq%02d", stepSamples_.at(sample));
    return label;
  }

  std::string lit() const { return highlights.empty() ? "" : highlights.back(); }

  std::vector<int> stepSamples_;
};

TEST_F(RunningLightTest, FollowsTheStepHeardNotTheOneRenderedAhead) {
  // 132 bpm (the busy state: 5 011 samples a step), 300 bpm (a step a block) and a
  // loaded 700 bpm (945 samples: several steps in a block).
  for (float bpm : {132.0f, 300.0f, 700.0f}) {
    startAt(bpm);
    // The device reports its position in callbacks of 1 024 samples.
    std::uint64_t bytes = 0;
    for (; bytes < std::uint64_t(kSilentBlocks) * kBlockBytes; bytes += 2048) playTo(bytes);
    EXPECT_TRUE(highlights.empty()) << bpm << " bpm: nothing lit while the first turn is silent";
    std::size_t changes = 0;
    std::string previous;
    for (; bytes < std::uint64_t(kEngineBlocks) * kBlockBytes; bytes += 2048) {
      playTo(bytes);
      const std::string expected = labelHeardAt(bytes);
      ASSERT_EQ(lit(), expected) << bpm << " bpm, " << bytes << " bytes";
      if (expected != previous) ++changes;
      previous = expected;
    }
    EXPECT_EQ(highlights.size(), changes) << bpm << " bpm: a call only when the step changes";
  }
}

TEST_F(RunningLightTest, HoldsWhileTheOutputIsPausedAndMovesOnWithTheSound) {
  // Layout editing: the loop runs on, the ring's silent quarter second holds the light.
  startAt(132.0f);
  const std::uint64_t pausedAt = 12 * kBlockBytes + 3000;
  for (std::uint64_t bytes = 0; bytes <= pausedAt; bytes += 2048) playTo(bytes);
  pauseOutput(1);
  const std::string held = lit();
  const std::size_t calls = highlights.size();
  std::uint64_t bytes = pausedAt;
  for (; bytes < 17 * kBlockBytes; bytes += 2048) {
    playTo(bytes);
    ASSERT_EQ(lit(), held) << bytes << " bytes";
  }
  EXPECT_EQ(highlights.size(), calls);
  for (; bytes < 30 * kBlockBytes; bytes += 2048) {
    playTo(bytes);
    ASSERT_EQ(lit(), labelHeardAt(bytes)) << bytes << " bytes";
  }

  // A file dialog: no pass while it is open, then the engine carries on where it
  // stopped, heard that many blocks late.
  startAt(132.0f);
  for (std::uint64_t b = 0; b <= pausedAt; b += 2048) playTo(b);
  pauseOutput(1);
  const std::string beforeDialog = lit();
  fakeDevice.playedBytes = 20 * kBlockBytes + 700;  // eight blocks later
  pauseOutput(0);
  const std::uint32_t late = 20 - 12;
  for (bytes = 20 * kBlockBytes + 700; bytes < 25 * kBlockBytes; bytes += 2048) {
    playTo(bytes);
    ASSERT_EQ(lit(), beforeDialog) << bytes << " bytes";
  }
  for (; bytes < 38 * kBlockBytes; bytes += 2048) {
    playTo(bytes);
    ASSERT_EQ(lit(), labelHeardAt(bytes, late)) << bytes << " bytes";
  }
}

TEST_F(OutputSchedulerTest, NoSoundIsSaidOnceAndTheRingStillRuns) {
  closeOutput();
  fakeDevice.whyNoSound = "no such audio device";
  testing::internal::CaptureStderr();
  openOutput();
  for (std::uint64_t b = 1; b <= 4; ++b) playTo(b * kBlockBytes);
  pauseOutput(1);
  pauseOutput(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Vimbrel 2: no audio output (no such audio device); playing silently.\n");
  EXPECT_EQ(outputProblem(), "no such audio device");
  EXPECT_EQ(renderedBlocks, 4u);
  EXPECT_EQ(streamedBlocks.size(), 4u);

  closeOutput();
  fakeDevice.whyNoSound.clear();
  testing::internal::CaptureStderr();
  openOutput();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(outputProblem(), "");
}

}  // namespace
