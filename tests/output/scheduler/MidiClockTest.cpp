// The clock a device sends from the scheduler's step grids: ticks at the engine's own steps, and
// the transport around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "platform/audio/MidiClockWriter.h"
#include "tests/output/scheduler/FakeLoopingDevice.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/support/EngineReset.h"
#include "tests/support/StepStarts.h"

namespace {

constexpr std::uint64_t kSilentSamples = std::uint64_t(kRingSlots) * kBlockSamples;
constexpr std::uint32_t kSpan = 1024;  // samples a device reads per period

struct Heard {
  std::uint64_t sample;  // in the played stream, rounded from sixths
  std::uint8_t status;
  std::uint8_t data1 = 0;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << std::hex << int(h.status) << std::dec << "@" << h.sample;
}

// Plays the scheduler as a device would: reads a span, sends its events, then
// reports the span played and lets the scheduler run its pass.
class ClockedDevice {
 public:
  // passes false: the main loop is held up, and the device plays on alone.
  void play(std::uint64_t samples, const std::function<void(std::uint64_t)>& beforePass = {},
            bool passes = true) {
    for (std::uint64_t end = at_ + samples; at_ < end;) {
      const std::uint64_t to = std::min(end, at_ + kSpan);
      MidiClockEvent events[512];
      const std::uint32_t n = writer_.advance(*fakeDevice.clocks, at_, to, events, 512);
      for (std::uint32_t i = 0; i < n; ++i)
        heard.push_back({(events[i].sixths + 3) / 6, events[i].bytes[0], events[i].bytes[1]});
      at_ = to;
      fakeDevice.playedBytes = 2 * at_;
      if (beforePass) beforePass(at_);
      if (passes) pumpOutput();
    }
  }
  std::uint64_t at() const { return at_; }
  std::vector<Heard> heard;

 private:
  MidiClockWriter writer_;
  std::uint64_t at_ = 0;
};

class MidiClockTest : public testing::Test {
 protected:
  void SetUp() override {
    resetToStartupState();
    fakeDevice = {};
  }
  void TearDown() override {
    playOutput();
    closeOutput();
  }
};

// What a case does to the engine before block b is rendered: the tempo, and
// perhaps a length of its own for the next step.
using BlockHook = std::function<void(std::uint32_t)>;

}  // namespace

TEST_F(MidiClockTest, TicksFallOnTheEngineStepsAtEachTempo) {
  const auto tempo = [](float bpm) { return [bpm](std::uint32_t) { Master.bpm = bpm; }; };
  const struct {
    const char* what;
    BlockHook beforeBlock;
  } cases[] = {
      {"125 bpm", tempo(125.0f)},
      {"120.3 bpm", tempo(120.3f)},
      {"300 bpm", tempo(300.0f)},
      // The tempo changes between passes: the steps that begin after it are
      // the new length, the one in play keeps its own.
      {"125 then 300 bpm", [](std::uint32_t b) { Master.bpm = b < 37 ? 125.0f : 300.0f; }},
      {"300 then 61 bpm", [](std::uint32_t b) { Master.bpm = b < 12 ? 300.0f : 61.0f; }},
      // Steps given lengths of their own, as a transport locked to another
      // clock gives them: a step a block long at 300 bpm, the first of each
      // block 700 samples, or every other block's first step 6 001.
      {"a length of its own",
       [](std::uint32_t b) {
         Master.bpm = 300.0f;
         fixNextStepLength(globalEngine, 700);
         (void)b;
       }},
      {"every other block",
       [](std::uint32_t b) {
         Master.bpm = 125.0f;
         if (b % 2 == 1) fixNextStepLength(globalEngine, 6001);
       }},
  };
  constexpr std::uint32_t kBlocks = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::int64_t> starts = engineStepStarts(kBlocks, c.beforeBlock);
    std::vector<Heard> expected = {{kSilentSamples, kMidiStart}};
    for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
      const std::int64_t length = starts[j + 1] - starts[j];
      for (std::int64_t k = 0; k < 6; ++k) {
        const std::int64_t at = starts[j] + (k * length + 3) / 6;
        expected.push_back(
            {std::uint64_t(std::max<std::int64_t>(at, 0)) + kSilentSamples, kMidiClock});
      }
    }

    openOutput();
    ClockedDevice device;
    device.play(std::uint64_t(kBlocks + kRingSlots) * kBlockSamples,
                [&](std::uint64_t) { c.beforeBlock(renderedBlocks); });
    std::vector<Heard> heard;
    for (const Heard& h : device.heard)
      if (h.sample < kSilentSamples + std::uint64_t(starts.back())) heard.push_back(h);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard, expected);
    closeOutput();
  }
}

TEST_F(MidiClockTest, StopPlayAndTheTopAroundTheTicks) {
  Master.bpm = 300.0f;  // a step a block: 367.5 samples a tick
  openOutput();
  ClockedDevice device;
  const auto eventsFrom = [&](std::size_t first) {
    return std::vector<Heard>(device.heard.begin() + std::ptrdiff_t(first), device.heard.end());
  };
  const auto statuses = [](const std::vector<Heard>& events) {
    std::vector<std::uint8_t> out;
    for (const Heard& h : events)
      if (h.status != kMidiClock || out.empty() || out.back() != kMidiClock)
        out.push_back(h.status);
    return out;
  };

  device.play(30 * kBlockSamples);
  ASSERT_EQ(device.heard.front(), (Heard{kSilentSamples, kMidiStart}));

  // Stop: a Stop where the sound stops, then nothing while stopped.
  std::size_t mark = device.heard.size();
  stopOutput();
  const std::uint64_t stoppedAt = device.at();
  device.play(20 * kBlockSamples);
  EXPECT_EQ(eventsFrom(mark), (std::vector<Heard>{{stoppedAt, kMidiStop}}));

  // Play: the engine carries on where it stood, ahead of what was heard, so
  // the position is sent, then Continue, at a step's first tick.
  mark = device.heard.size();
  playOutput();
  const std::uint64_t playedAt = device.at();
  device.play(20 * kBlockSamples);
  std::vector<Heard> resumed = eventsFrom(mark);
  ASSERT_GE(resumed.size(), 3u);
  EXPECT_EQ(statuses(resumed),
            (std::vector<std::uint8_t>{kMidiSongPosition, kMidiContinue, kMidiClock}));
  EXPECT_EQ(resumed[0].sample, resumed[2].sample);
  EXPECT_EQ(resumed[1].sample, resumed[2].sample);
  // The engine's blocks carry on from the 30 rendered before the stop, heard
  // from a turn of the ring after Play. Its steps are a block long, after a
  // first one of the start-up tempo's length, 5 292 samples.
  const std::uint64_t firstHeard = (playedAt / kBlockSamples + kRingSlots) * kBlockSamples;
  const std::uint64_t engineSample = 30 * kBlockSamples + (resumed[2].sample - firstHeard);
  constexpr std::uint64_t kFirstStepEnds = 5292 - 1;
  EXPECT_EQ((engineSample - kFirstStepEnds) % kBlockSamples, 0u) << "a step's first tick";
  const std::uint64_t step = (engineSample - kFirstStepEnds) / kBlockSamples + 1;
  EXPECT_EQ(resumed[0].data1, step & 0x7F) << "the steps counted from the top";
  EXPECT_LT(resumed[0].sample - firstHeard, kBlockSamples) << "at the first step begun";

  // From the top while playing: Stop with the silence, Start with step 1.
  mark = device.heard.size();
  playOutputFromTop();
  const std::uint64_t topAt = device.at();
  device.play(12 * kBlockSamples);
  std::vector<Heard> top = eventsFrom(mark);
  EXPECT_EQ(statuses(top), (std::vector<std::uint8_t>{kMidiStop, kMidiStart, kMidiClock}));
  ASSERT_GE(top.size(), 3u);
  EXPECT_EQ(top[0].sample, topAt);
  // The block rendered in the first pass after it is heard a turn of the ring later.
  const std::uint64_t topHeard = (topAt / kBlockSamples + kRingSlots) * kBlockSamples;
  EXPECT_EQ(top[1], (Heard{topHeard, kMidiStart}));
  EXPECT_EQ(top[2], (Heard{topHeard, kMidiClock}));
  EXPECT_EQ(top[3], (Heard{topHeard + 368, kMidiClock}));  // round(2205 / 6)

  // The main loop held up for six blocks: the device plays the slots' old
  // blocks again, a jump back without silence between. Stop where it jumps,
  // then the position at the next step.
  device.play(kBlockSamples - device.at() % kBlockSamples);
  const std::uint64_t heldAt = device.at();
  mark = device.heard.size();
  device.play(6 * kBlockSamples, {}, false);
  device.play(2 * kBlockSamples);
  std::vector<Heard> jumped;
  for (const Heard& h : eventsFrom(mark))
    if (h.status != kMidiClock) jumped.push_back(h);
  ASSERT_GE(jumped.size(), 3u);
  EXPECT_EQ(jumped[0], (Heard{heldAt + kRingSlots * kBlockSamples, kMidiStop}));
  EXPECT_EQ(jumped[1].status, kMidiSongPosition);
  EXPECT_EQ(jumped[2].status, kMidiContinue);

  // A pause (a file dialog, with no pass) and back: Stop, then Continue or
  // the position at the next step, never a tick out of turn.
  mark = device.heard.size();
  pauseOutput(1);
  device.play(3 * kBlockSamples);
  pauseOutput(0);
  device.play(10 * kBlockSamples);
  const std::vector<Heard> paused = eventsFrom(mark);
  ASSERT_FALSE(paused.empty());
  EXPECT_EQ(paused[0].status, kMidiStop);
  EXPECT_EQ(statuses(paused)[1], kMidiSongPosition);
}
