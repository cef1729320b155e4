// Conversion of engine samples to 16 bits and the ring slots the renderer writes.
#include <gtest/gtest.h>

#include <limits>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "tests/support/EngineReset.h"

// Checks how one engine sample becomes a 16-bit value, then how renderBlock() places whole blocks
// in the output ring. The first test is a table of samples and volumes. The second fills the ring
// with ones and renders silence, so zeros mark the slot just written, while the step countdown
// shows how far the engine moved.
TEST(SampleConversion, ScalesRoundsOnceClampsAndTruncates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The scale is 32767 and the fraction is cut towards zero: 0.5 gives 16383.5, hence 16383.
  // Clamping reaches one further below: -1.00004 gives -32768.3, hence -32768.
  const struct {
    double sample;
    float volume;
    std::int16_t pcm;
  } cases[] = {
      {0.0, 1.0f, 0},
      {0.5, 1.0f, 16383},
      {-0.5, 1.0f, -16383},
      {0.99999, 1.0f, 32766},
      {1.0, 1.0f, 32767},
      {-1.0, 1.0f, -32767},
      {1.5, 1.0f, 32767},
      {-1.5, 1.0f, -32768},
      {-1.00004, 1.0f, -32768},
      {-1.00002, 1.0f, -32767},
      {nan, 1.0f, 32767},
      {inf, 1.0f, 32767},
      {-inf, 1.0f, -32768},
      {0.7, 0.0f, 0},
      {0.25, 2.0f, 16383},
      {0.5, -1.0f, -16383},
      {2.99999999 / 32767.0, 1.0f, 3},  // single rounding before truncation
  };
  for (const auto& c : cases)
    EXPECT_EQ(convertSample(c.sample, c.volume), c.pcm) << c.sample << " at volume " << c.volume;
}

TEST(BlockRenderer, WritesSlotsInTurnAndAdvancesTheEngineByABlock) {
  resetToStartupState();
  Master.volume = 0.0f;  // every sample 0, so the ring shows which slot was written
  for (auto& s : outputRing) s.store(1, std::memory_order_relaxed);
  const std::uint32_t expectedSlots[] = {0, 1, 2, 3, 4, 0};
  for (std::uint32_t call = 0; call < 6; ++call) {
    const std::uint32_t slot = expectedSlots[call];
    const std::uint32_t before = samplesToNextStep;
    renderBlock();
    EXPECT_EQ(outputRing[slot * kBlockSamples].load(), 0);
    EXPECT_EQ(outputRing[slot * kBlockSamples + kBlockSamples - 1].load(), 0);
    // Adding a step of 5292 before the modulo covers a countdown that restarted: from 1000 it goes
    // to 4087, and 1000 + 5292 - 4087 = 2205.
    EXPECT_EQ((before + 5292 - samplesToNextStep) % 5292, 2205u % 5292)
        << "2 205 samples per block";
    // After call 3 the next slot is either past the ring's end or already written.
    if (call < 4) {
      EXPECT_EQ(outputRing[(slot + 1) * kBlockSamples].load(), 1) << "next slot untouched";
    }
  }
  // The slot follows from the block count alone: 7 modulo 5 slots is 2.
  renderedBlocks = 7;
  for (auto& s : outputRing) s.store(1, std::memory_order_relaxed);
  renderBlock();
  EXPECT_EQ(outputRing[2 * kBlockSamples].load(), 0);
  EXPECT_EQ(outputRing[1 * kBlockSamples].load(), 1);
  EXPECT_EQ(renderedBlocks, 8u);
}
