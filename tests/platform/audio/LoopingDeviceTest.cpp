// The SDL looping device on SDL's disk driver, and the silent device it falls back to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/SdlLoopingDevice.h"

namespace {

constexpr std::uint32_t kBlockSamples = 2205;
constexpr std::uint32_t kSlots = 5;
constexpr std::uint32_t kRingSamples = kBlockSamples * kSlots;
constexpr std::uint64_t kBytesPerSecond = 88200;
constexpr std::size_t kChunkSamples = kSdlChunkSamples;  // one callback of the device

// Sample k of the stream, as the test writes it into the ring: a ramp that
// breaks wherever the device reads a slot too early, too late or at the wrong place.
std::int16_t streamSample(std::uint64_t k) { return std::int16_t(std::uint16_t(k)); }

std::vector<std::int16_t> readRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string recordingPath(const char* what) {
  return testing::TempDir() + "vimbrel-" + what + "-" + std::to_string(getpid()) + ".raw";
}

// Plays the ring on the disk driver while this thread rewrites each slot, the
// moment the count shows it played, with what the stream needs one turn later.
TEST(SdlLoopingDevice, PlaysTheCurrentContentsTurnAfterTurnAndStopsOnClose) {
  const std::string path = recordingPath("device");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("JACK_DEFAULT_SERVER", "vimbrel-no-such-server", 1);  // SDL's output, not a JACK client
  static std::array<std::atomic<std::int16_t>, kRingSamples> ring;
  for (std::uint32_t i = 0; i < kRingSamples; ++i)
    ring[i].store(streamSample(i), std::memory_order_relaxed);

  std::string why = "not set";
  auto device = openLoopingDevice(ring.data(), kRingSamples, &why);
  ASSERT_EQ(why, "") << "the disk driver should open";

  std::uint64_t last = 0;
  std::uint64_t rewritten = 0;  // blocks whose slot holds the next turn already
  std::uint64_t lastHeard = 0;
  int heardBetween = 0;  // positions heard strictly between two of the count's
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    const auto played = device->playedBytes();
    ASSERT_TRUE(played.has_value());
    ASSERT_GE(*played, last) << "the count never decreases";
    last = *played;
    // The position heard runs on in real time from the count, up to a chunk.
    if (const auto heard = device->heardBytes()) {
      const std::uint64_t after = device->playedBytes().value();
      ASSERT_GE(*heard, *played);
      ASSERT_GE(*heard, lastHeard) << "the position heard never goes back";
      ASSERT_LE(*heard, after + 2 * kChunkSamples);
      if (*heard > *played && *heard < *played + 2 * kChunkSamples) ++heardBetween;
      lastHeard = *heard;
    }
    for (; rewritten < *played / (kBlockSamples * 2); ++rewritten) {
      const std::uint32_t slot = std::uint32_t(rewritten % kSlots);
      const std::uint64_t next = (rewritten + kSlots) * kBlockSamples;
      for (std::uint32_t j = 0; j < kBlockSamples; ++j)
        ring[slot * kBlockSamples + j].store(streamSample(next + j), std::memory_order_relaxed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(heardBetween, 100) << "the position heard moves between the device's callbacks";
  device->close();
  const std::uint64_t atClose = device->playedBytes().value();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device->playedBytes().value(), atClose) << "nothing is played after close";
  device->close();

  const std::vector<std::int16_t> recording = readRecording(path);
  std::remove(path.c_str());
  // SDL's thread may write whole chunks of silence while the device is still
  // paused; the stream proper begins where the ramp's 0, 1 begins.
  std::size_t warmUp = 0;
  while (warmUp + 1 < recording.size() && recording[warmUp + 1] != 1) ++warmUp;
  ASSERT_EQ(warmUp % kChunkSamples, 0u) << warmUp << " samples before playing began";
  const std::uint64_t recordedBytes = (recording.size() - warmUp) * 2;
  EXPECT_GT(atClose, kBytesPerSecond) << "the disk driver plays in real time";
  EXPECT_LE(recordedBytes, atClose + kChunkSamples * 2) << "the count follows the reading";
  EXPECT_GE(recordedBytes + kChunkSamples * 2, atClose);
  EXPECT_GT(recordedBytes, 4 * kRingSamples) << "more than two turns of the ring";
  std::size_t breaks = 0;
  for (std::size_t k = 0; warmUp + k < recording.size(); ++k) {
    const std::int16_t sample = recording[warmUp + k];
    if (sample != streamSample(k) && breaks++ < 5)
      ADD_FAILURE() << "sample " << k << " (turn " << k / kRingSamples << ") is " << sample;
  }
  EXPECT_EQ(breaks, 0u);
}

// Without an output the device still counts in real time and says why.
TEST(SdlLoopingDevice, FallsBackToASilentDeviceThatKeepsRealTime) {
  const struct {
    const char* driver;
    const char* file;
  } cases[] = {
      {"no-such-driver", ""},                      // the audio system cannot start
      {"disk", "/nonexistent-directory/out.raw"},  // it starts, but the device cannot open
  };
  for (const auto& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", c.file, 1);
    setenv("JACK_DEFAULT_SERVER", "vimbrel-no-such-server", 1);
    static std::array<std::atomic<std::int16_t>, kRingSamples> ring;
    std::string why;
    const auto before = std::chrono::steady_clock::now();
    auto device = openLoopingDevice(ring.data(), kRingSamples, &why);
    EXPECT_NE(why, "") << c.driver;
    const auto first = device->playedBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto second = device->playedBytes();
    const auto elapsed = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(first && second) << c.driver;
    EXPECT_LE(*first, *second);
    EXPECT_GE(*second, kBytesPerSecond / 10) << c.driver << ": at least the 100 ms slept";
    const auto elapsedUs =
        std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    EXPECT_LE(*second, elapsedUs * kBytesPerSecond / 1000000 + 1)
        << c.driver << ": no faster than the clock";
    device->close();
    const auto atClose = device->playedBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device->playedBytes(), atClose) << "the count stands still once closed";
  }
}

}  // namespace
