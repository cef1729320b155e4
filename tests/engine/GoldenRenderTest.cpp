// Golden renders: a few seconds of the start-up state and of a state that keeps every voice busy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over the little-endian bytes of the 16-bit samples.
std::uint64_t renderHash(int blocks, std::vector<std::int16_t>* keep) {
  std::uint64_t hash = kFnvOffset;
  std::int16_t block[kBlockSamples];
  for (int b = 0; b < blocks; ++b) {
    renderNextBlock(block);
    for (std::int16_t s : block) {
      const auto u = static_cast<std::uint16_t>(s);
      for (unsigned byte : {u & 0xFFu, unsigned(u >> 8)}) hash = (hash ^ byte) * kFnvPrime;
      keep->push_back(s);
    }
  }
  return hash;
}

// FNV-1a over the bytes of the engine's doubles, before the volume and the
// 16-bit conversion: a drift of one unit in the last place changes it, where
// the 16-bit samples would hide it.
std::uint64_t sampleHash(int blocks) {
  std::uint64_t hash = kFnvOffset;
  double block[kBlockSamples];
  for (int b = 0; b < blocks; ++b) {
    refreshVoiceRates();
    renderSamples(block, kBlockSamples);
    for (double s : block) {
      std::uint64_t bits;
      std::memcpy(&bits, &s, sizeof bits);
      for (int byte = 0; byte < 8; ++byte)
        hash = (hash ^ ((bits >> (8 * byte)) & 0xFFu)) * kFnvPrime;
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
  resetToStartupState();
  EXPECT_EQ(sampleHash(80), 4519141771765101221ull) << "the engine's doubles";
}

TEST(GoldenRender, BusyState) {
  resetToStartupState();
  applyBusyState();
  std::vector<std::int16_t> samples;
  EXPECT_EQ(renderHash(80, &samples), 11167505253011762578ull);
  int clipped = 0;
  for (std::int16_t s : samples) clipped += (s == 32767 || s <= -32767);
  EXPECT_LT(clipped, 10) << "the busy state should exercise the engine, not the clamp";
  resetToStartupState();
  applyBusyState();
  EXPECT_EQ(sampleHash(80), 1809177897756949531ull) << "the engine's doubles";
}
