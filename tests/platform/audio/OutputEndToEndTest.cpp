// The real scheduler on SDL's disk driver: what it plays must be the offline render, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "platform/audio/SdlLoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"

namespace {

// SDL's thread may write a chunk or two of silence while the device is still
// paused, before playing begins: the recording may start with whole chunks of
// zeros that the device never counted.
constexpr std::size_t kChunkSamples = kSdlChunkSamples;  // one callback of the device

std::vector<std::int16_t> readSamples(std::FILE* in) {
  std::vector<std::int16_t> samples;
  unsigned char bytes[4096];
  std::size_t got;
  while ((got = std::fread(bytes, 1, sizeof bytes, in)) > 0)
    for (std::size_t i = 0; i + 1 < got; i += 2)
      samples.push_back(std::int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8)));
  return samples;
}

// vimbrel-render's raw output: the same start-up state, rendered offline.
std::vector<std::int16_t> offlineRender(std::size_t blocks) {
  const std::string command =
      std::string(VIMBREL_RENDER_PATH) + " --blocks " + std::to_string(blocks) + " --output -";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<std::int16_t> samples = readSamples(pipe);
  pclose(pipe);
  return samples;
}

std::size_t firstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                            std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return i;
  return count;
}

TEST(OutputEndToEnd, DiskDriverRecordsTheRingsSilenceThenTheOfflineRender) {
  const std::string path = testing::TempDir() + "vimbrel-e2e-" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("JACK_DEFAULT_SERVER", "vimbrel-no-such-server", 1);  // SDL's output, not a JACK client
  applyStartupDefaults();

  openOutput();
  ASSERT_EQ(outputProblem(), "") << "the disk driver should open";
  std::uint32_t mostBlocksInAPass = 0;  // five or more: the machine was too busy to keep up
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    const std::uint32_t before = renderedBlocks;
    pumpOutput();
    mostBlocksInAPass = std::max(mostBlocksInAPass, renderedBlocks - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  closeOutput();

  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const std::vector<std::int16_t> recording = readSamples(file);
  std::fclose(file);
  ASSERT_GT(recording.size(), 2 * 44100u) << "the disk driver plays in real time";

  // The ring's first turn is its initial quarter second of zeros.
  std::vector<std::int16_t> expected(kRingSamples, 0);
  const std::vector<std::int16_t> rendered =
      offlineRender((recording.size() - kRingSamples) / kBlockSamples + 1);
  expected.insert(expected.end(), rendered.begin(), rendered.end());
  const auto firstSound = [](const std::vector<std::int16_t>& v) {
    return std::size_t(std::find_if(v.begin(), v.end(), [](std::int16_t x) { return x != 0; }) -
                       v.begin());
  };
  ASSERT_LT(firstSound(expected), expected.size())
      << "the start-up pattern sounds within the render";
  ASSERT_LT(firstSound(recording), recording.size()) << "nothing but silence was recorded";
  ASSERT_GE(firstSound(recording), firstSound(expected));
  const std::size_t warmUp = firstSound(recording) - firstSound(expected);
  ASSERT_EQ(warmUp % kChunkSamples, 0u) << warmUp << " samples before playing began";
  const std::vector<std::int16_t> played(recording.begin() + std::ptrdiff_t(warmUp),
                                         recording.end());
  ASSERT_GE(expected.size(), played.size());
  EXPECT_EQ(firstDifference(played, expected, played.size()), played.size())
      << "of " << played.size() << " samples played, recorded in " << path
      << "; most blocks in a pass " << mostBlocksInAPass;

  // The oscilloscope saw exactly what was played, block by block.
  std::vector<std::int16_t> scoped;
  for (const auto& block : streamedBlocks)
    scoped.insert(scoped.end(), block.samples.begin(), block.samples.end());
  EXPECT_GT(scoped.size(), 2 * 44100u);
  const std::size_t both = std::min(scoped.size(), played.size());
  EXPECT_EQ(firstDifference(scoped, played, both), both);
  if (!HasFailure()) std::remove(path.c_str());
}

}  // namespace
