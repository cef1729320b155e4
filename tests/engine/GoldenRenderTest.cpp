// Golden renders: a few seconds of the start-up state and of a state that keeps every voice busy.
#include <gtest/gtest.h>

#include <vector>

#include "output/BlockRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {
// FNV-1a over the little-endian bytes of the samples.
std::uint64_t renderHash(int blocks, std::vector<std::int16_t>* keep) {
  std::uint64_t hash = 14695981039346656037ull;
  std::int16_t block[kBlockSamples];
  for (int b = 0; b < blocks; ++b) {
    renderNextBlock(block);
    for (std::int16_t s : block) {
      const auto u = static_cast<std::uint16_t>(s);
      for (unsigned byte : {u & 0xFFu, unsigned(u >> 8)}) hash = (hash ^ byte) * 1099511628211ull;
      keep->push_back(s);
    }
  }
  return hash;
}
}  // namespace

TEST(GoldenRender, StartupState) {
  resetToStartupState();
  std::vector<std::int16_t> samples;
  EXPECT_EQ(renderHash(80, &samples), 3959089123647858881ull);
  EXPECT_EQ(samples[21166], 0) << "silent until the first bass drum at call 21 168";
}

TEST(GoldenRender, BusyState) {
  resetToStartupState();
  applyBusyState();
  std::vector<std::int16_t> samples;
  EXPECT_EQ(renderHash(80, &samples), 11167505253011762578ull);
  int clipped = 0;
  for (std::int16_t s : samples) clipped += (s == 32767 || s <= -32767);
  EXPECT_LT(clipped, 10) << "the busy state should exercise the engine, not the clamp";
}
