// The scheduler on the live path, with a fake server that runs its cycles when the test says: the
// running light on the sample heard, the oscilloscope fed with what was rendered, the window's
// changes and the transport heard from the next cycle, the MIDI input kept for its readers, and
// the engine handed back where it stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "panel/ControlNames.h"
#include "platform/audio/LiveSource.h"
#include "platform/audio/LoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/support/EngineReset.h"

namespace {

// A server whose cycles the test runs, and which tells the sample heard as the test sets it.
struct FakeServer final : LiveOutput {
  LiveSource* source = nullptr;
  std::uint64_t stream = 0;
  std::uint64_t heard = 0;
  std::vector<float> out;
  std::vector<MidiInEvent> input;  // what the input took, for the main loop's readers
  std::size_t inputRead = 0;

  std::optional<std::chrono::steady_clock::time_point> lastCycle;

  void startAt(std::uint64_t fromSample) override { stream = fromSample; }
  bool letGoOfSource(std::chrono::milliseconds) override {
    source = nullptr;
    return true;
  }
  std::optional<std::chrono::steady_clock::time_point> countMovedAt() const override {
    return lastCycle;
  }
  std::optional<std::uint64_t> heardSample() const override { return heard; }
  double outputLatencyMicros() const override { return 0.0; }
  bool popMidiInput(MidiInEvent* event) override {
    if (inputRead == input.size()) return false;
    *event = input[inputRead++];
    return true;
  }
  bool outputLost() const override { return false; }
  void wakeEvery(void (*)(), std::uint32_t) override {}

  void cycle(std::uint32_t frames, std::vector<MidiInEvent> midi = {}) {
    LiveCycle c;
    c.firstSample = stream;
    source->cycleStarts(c);
    source->takeMidi(midi.data(), std::uint32_t(midi.size()));
    input.insert(input.end(), midi.begin(), midi.end());
    std::vector<float> samples(frames);
    source->render(samples.data(), frames);
    out.insert(out.end(), samples.begin(), samples.end());
    stream += frames;
    lastCycle = std::chrono::steady_clock::now();
    MidiClockEvent events[64];
    while (source->clockEvents(events, 64) > 0) {
    }
  }
};
FakeServer* server = nullptr;

std::vector<std::int16_t> asSamples(const std::vector<float>& v, std::size_t from = 0) {
  std::vector<std::int16_t> s;
  for (std::size_t i = from; i < v.size(); ++i) s.push_back(std::int16_t(v[i] * 32768.0f));
  return s;
}

std::vector<std::int16_t> offlineBlocks(std::uint32_t blocks) {
  resetToStartupState();
  std::vector<std::int16_t> out(std::size_t(blocks) * kBlockSamples);
  for (std::uint32_t b = 0; b < blocks; ++b) renderNextBlock(out.data() + b * kBlockSamples);
  resetToStartupState();
  return out;
}

class LivePath : public testing::Test {
 protected:
  void SetUp() override {
    streamedBlocks.clear();
    highlights.clear();
    resetToStartupState();
    playOutput();
    openOutput();
    ASSERT_NE(server, nullptr) << "the live path was not taken";
  }
  void TearDown() override {
    playOutput();
    closeOutput();
  }
};

}  // namespace

std::unique_ptr<LiveOutput> openLiveOutput(LiveSource* source, std::string*) {
  auto fake = std::make_unique<FakeServer>();
  fake->source = source;
  server = fake.get();
  return fake;
}

std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>*, std::uint32_t,
                                                 std::string* why) {
  ADD_FAILURE() << "the ring was opened where the live path answers";
  *why = "none";
  return nullptr;
}

TEST_F(LivePath, TheLightMovesWhenItsStepIsHeardNotWhenRendered) {
  EXPECT_TRUE(outputIsLive());
  // 125 bpm: step 1 begins at sample 5 291, step 2 at 10 583.
  for (int i = 0; i < 12; ++i) server->cycle(1024);  // 12 288 rendered
  server->heard = 5290;
  pumpOutput();
  EXPECT_TRUE(highlights.empty() || highlights.back() != stepLabelName(1))
      << "lit before it was heard";
  server->heard = 5291;
  pumpOutput();
  ASSERT_FALSE(highlights.empty());
  EXPECT_EQ(highlights.back(), stepLabelName(1));
  server->heard = 10583;
  pumpOutput();
  EXPECT_EQ(highlights.back(), stepLabelName(2));
  // The next pass comes when the next step is heard: 4 997 samples from 10 583... rendered so far.
  server->heard = 12000;
  pumpOutput();
  EXPECT_EQ(outputWaitMilliseconds(), int((15875 - 12000 + 43) / 44));
}

TEST_F(LivePath, TheOscilloscopeShowsWhatWasRenderedBlockByBlock) {
  for (int i = 0; i < 20; ++i) server->cycle(1000);
  pumpOutput();
  const std::vector<std::int16_t> played = asSamples(server->out);
  ASSERT_EQ(streamedBlocks.size(), 20000u / kBlockSamples);
  for (std::size_t b = 0; b < streamedBlocks.size(); ++b)
    EXPECT_TRUE(std::equal(streamedBlocks[b].samples.begin(), streamedBlocks[b].samples.end(),
                           played.begin() + std::ptrdiff_t(b * kBlockSamples)))
        << "block " << b;
}

TEST_F(LivePath, AChangeIsHeardFromTheCycleAfterItsPass) {
  server->cycle(21000);
  Master.volume = 0.5f;
  server->cycle(1000);  // no pass yet: not told
  pumpOutput();
  server->cycle(1000);  // told: the stroke of step 4, from 21 167, at half the volume
  // The same offline, sample by sample, the volume changed at sample 22 000.
  std::unique_ptr<Engine> engine = startupEngine();
  for (std::size_t i = 0; i < 23000; ++i) {
    if (i % kBlockSamples == 0) refreshVoiceRates(*engine);
    const float volume = i < 22000 ? 1.0f : 0.5f;
    ASSERT_EQ(std::int16_t(server->out[i] * 32768.0f), convertSample(renderSample(*engine), volume))
        << i;
  }
  EXPECT_NE(server->out[22500], 0.0f) << "the fixture sounds where the change comes";
}

TEST_F(LivePath, StopAndPlayAreHeardFromTheNextCycleAndCarryOnToTheSample) {
  // Unlike the window's records, the transport goes over at once.
  const std::vector<std::int16_t> straight = offlineBlocks(40);
  server->cycle(30000);
  stopOutput();
  server->cycle(6000);
  for (std::size_t i = 30000; i < 36000; ++i) ASSERT_EQ(server->out[i], 0.0f) << "stopped, " << i;
  playOutput();
  server->cycle(40000);
  const std::vector<std::int16_t> played = asSamples(server->out);
  for (std::size_t i = 0; i < 30000; ++i) ASSERT_EQ(played[i], straight[i]) << i;
  for (std::size_t i = 36000; i < played.size(); ++i)
    ASSERT_EQ(played[i], straight[i - 6000]) << "Play carries on from where the sound stopped, " << i;
}

TEST_F(LivePath, TheInputIsKeptForItsReadersAndTheEngineComesBack) {
  server->cycle(512, {{100, {0x99, 36, 100}, 3}, {300, {0x80, 36, 0}, 3}});
  pumpOutput();
  MidiInEvent e;
  ASSERT_TRUE(takeMidiInput(&e));
  EXPECT_EQ(e.sample, 100u);
  EXPECT_EQ(e.bytes[0], 0x99);
  ASSERT_TRUE(takeMidiInput(&e));
  EXPECT_EQ(e.sample, 300u);
  EXPECT_FALSE(takeMidiInput(&e));
  for (int i = 0; i < 20; ++i) server->cycle(512);
  closeOutput();
  // The drum machine's own engine stands where the render thread left it:
  // 10 752 samples in, step 2 (from 10 583) with 168 of its samples rendered.
  EXPECT_EQ(currentStep, 2);
  EXPECT_EQ(samplesToNextStep, 5292u - 168u);
  server = nullptr;
  openOutput();  // for TearDown's close
}
