// Golden renders: a few seconds of the start-up state and of a state that keeps every voice busy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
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

void hashBytes(std::uint64_t& hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
}

// FNV-1a over the bytes of the engine's doubles before the volume and the
// 16-bit conversion, and of its running state after every block. The mix is
// rounded to single precision before the delay, which hides most one-ulp
// drifts of a voice from the samples; the voices' filters hold their doubles
// unrounded, so the state's bytes show them.
std::uint64_t sampleHash(int blocks) {
  std::uint64_t hash = kFnvOffset;
  double block[kBlockSamples];
  for (int b = 0; b < blocks; ++b) {
    refreshVoiceRates();
    renderSamples(block, kBlockSamples);
    hashBytes(hash, block, sizeof block);
    hashBytes(hash, &runningState, sizeof runningState);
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
  EXPECT_EQ(sampleHash(80), 10777009649767498134ull) << "the engine's doubles and running state";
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
  EXPECT_EQ(sampleHash(80), 722691353055443856ull) << "the engine's doubles and running state";
}
