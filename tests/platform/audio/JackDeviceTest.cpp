// The drum machine as a JACK client on a real server: its ports, its sound and clock recorded frame
// by frame, a server lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "output/BlockRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "platform/audio/MidiClockWriter.h"
#include "tests/output/scheduler/FakeOscilloscope.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/support/EngineReset.h"
#include "tests/support/StepStarts.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kStreamRate = 44100;

// The main loop's passes for a while, with actions at given times from the start.
struct Cue {
  double at;  // seconds
  std::function<void()> action;
};
void runPasses(double seconds, std::vector<Cue> cues = {}) {
  const Clock::time_point start = Clock::now();
  std::size_t next = 0;
  while (true) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t >= seconds) break;
    while (next < cues.size() && cues[next].at <= t) cues[next++].action();
    pumpOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::int16_t> as16Bit(const std::vector<float>& audio) {
  std::vector<std::int16_t> out;
  out.reserve(audio.size());
  for (float v : audio) out.push_back(std::int16_t(std::lround(v * 32768.0f)));
  return out;
}

std::size_t firstSound(const std::vector<std::int16_t>& v, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i)
    if (v[i] != 0) return i;
  return v.size();
}

// The start-up state at a tempo, rendered offline block by block.
std::vector<std::int16_t> offlineBlocks(float bpm, std::uint32_t blocks) {
  resetToStartupState();
  Master.bpm = bpm;
  std::vector<std::int16_t> out(std::size_t(blocks) * kBlockSamples);
  for (std::uint32_t b = 0; b < blocks; ++b) renderNextBlock(out.data() + b * kBlockSamples);
  resetToStartupState();
  Master.bpm = bpm;
  return out;
}

// The live client opened stopped, the recorder connected to its ports, then
// Play: the stream's first sounding sample is recorded, with its Start.
::testing::AssertionResult openConnected(Capture& capture) {
  stopOutput();
  openOutput();
  if (!capture.connect()) return ::testing::AssertionFailure() << "the recorder did not connect";
  playOutput();
  return ::testing::AssertionSuccess();
}

class JackDeviceTest : public testing::Test {
 protected:
  void SetUp() override { streamedBlocks.clear(); }
  void TearDown() override {
    playOutput();
    closeOutput();
    unsetenv("VIMBREL_JACK_CONNECT");
  }
};

}  // namespace

TEST_F(JackDeviceTest, PortsAreListedAndTheAudioGoesToThePlayback) {
  const struct {
    const char* connect;  // VIMBREL_JACK_CONNECT, or null for unset
    bool connected;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connect ? c.connect : "unset");
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    if (c.connect)
      setenv("VIMBREL_JACK_CONNECT", c.connect, 1);
    else
      unsetenv("VIMBREL_JACK_CONNECT");
    resetToStartupState();
    openOutput();
    EXPECT_EQ(outputProblem(), "");
    const std::vector<ListedPort> ports = listDrumMachinePorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "Vimbrel 2:out");
    EXPECT_EQ(ports[0].type, JACK_DEFAULT_AUDIO_TYPE);
    EXPECT_EQ(ports[1].name, "Vimbrel 2:clock");
    EXPECT_EQ(ports[1].type, JACK_DEFAULT_MIDI_TYPE);
    EXPECT_EQ(ports[2].name, "Vimbrel 2:in");
    EXPECT_EQ(ports[2].type, JACK_DEFAULT_MIDI_TYPE);
    EXPECT_TRUE(ports[2].connections.empty()) << "the keyboard is the user's to connect";
    if (!c.connected) {
      EXPECT_TRUE(ports[0].connections.empty());
    } else if (!server.external()) {
      EXPECT_EQ(ports[0].connections,
                (std::vector<std::string>{"system:playback_1", "system:playback_2"}));
    }
    EXPECT_TRUE(ports[1].connections.empty()) << "the clock is the user's to route";
    closeOutput();
  }
}

// At a 44 100 Hz server the port carries the offline render, sample for
// sample, from the cycle Play is taken in, with Start on its first sample;
// and each tick of the clock leaves with the sample it belongs to.
TEST_F(JackDeviceTest, SoundEqualsTheOfflineRenderAndTicksLeaveWithTheirSamples) {
  for (const float bpm : {125.0f, 120.3f, 300.0f}) {
    SCOPED_TRACE(testing::Message() << bpm << " bpm");
    JackServer server;
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    setenv("VIMBREL_JACK_CONNECT", "0", 1);  // both ports' latencies alike: no shift
    Capture capture(4.0);
    std::string why;
    ASSERT_TRUE(capture.open(&why)) << why;
    if (capture.rate() != kStreamRate) GTEST_SKIP() << "the server runs at " << capture.rate();

    constexpr std::uint32_t kBlocks = 50;
    const std::vector<std::int16_t> rendered = offlineBlocks(bpm, kBlocks);
    const std::vector<std::int64_t> starts = engineStepStarts(bpm, kBlocks);
    ASSERT_TRUE(openConnected(capture));
    runPasses(2.8);
    capture.close();
    closeOutput();

    const std::vector<std::int16_t> recorded = as16Bit(capture.audio());
    ASSERT_FALSE(capture.events().empty()) << "no clock was recorded";
    ASSERT_EQ(capture.events()[0].bytes[0], kMidiStart);
    const std::size_t origin = capture.events()[0].frame;  // the frame of the engine's first sample
    ASSERT_LT(origin, recorded.size());
    const std::size_t compared = std::min(recorded.size() - origin, rendered.size());
    ASSERT_GT(compared, std::size_t(kStreamRate)) << "a second at least";
    std::size_t same = 0;
    while (same < compared && recorded[origin + same] == rendered[same]) ++same;
    EXPECT_EQ(same, compared) << "the port's samples differ from the render";
    for (std::size_t i = 0; i < origin; ++i) ASSERT_EQ(recorded[i], 0) << "silence before Play";

    std::vector<CapturedEvent> expected = {{origin, {kMidiStart}, 1}};
    for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
      const std::int64_t length = starts[j + 1] - starts[j];
      for (std::int64_t k = 0; k < 6; ++k) {
        const std::int64_t at = std::max<std::int64_t>(0, starts[j] + (k * length + 3) / 6);
        if (std::size_t(at) >= compared) break;
        expected.push_back({origin + std::size_t(at), {kMidiClock}, 1});
      }
    }
    std::vector<CapturedEvent> events = capture.events();
    ASSERT_GE(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(events[i].bytes[0], expected[i].bytes[0]) << "event " << i;
      ASSERT_EQ(events[i].frame, expected[i].frame) << "event " << i;
    }
  }
}

// Stop, Play and Play from the top on the ports: the MIDI transport around
// the ticks, and no block heard twice or out of turn.
TEST_F(JackDeviceTest, StopAndPlayOnThePortsLeaveNoStaleBlock) {
  JackServer server;
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  Capture capture(6.0);
  std::string why;
  ASSERT_TRUE(capture.open(&why)) << why;
  if (capture.rate() != kStreamRate) GTEST_SKIP() << "the server runs at " << capture.rate();

  constexpr std::uint32_t kBlocks = 120;
  const std::vector<std::int16_t> straight = offlineBlocks(125.0f, kBlocks);
  ASSERT_TRUE(openConnected(capture));
  runPasses(5.0, {{1.5, [] { stopOutput(); }}, {2.2, [] { playOutput(); }}, {3.6, [] {
                                                                               playOutputFromTop();
                                                                             }}});
  capture.close();
  closeOutput();

  // The transport's messages in order, runs of ticks taken as one.
  std::vector<std::uint8_t> statuses;
  for (const CapturedEvent& e : capture.events())
    if (e.bytes[0] != kMidiClock || statuses.empty() || statuses.back() != kMidiClock)
      statuses.push_back(e.bytes[0]);
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{kMidiStart, kMidiClock, kMidiStop,
                                                 kMidiSongPosition, kMidiContinue, kMidiClock,
                                                 kMidiStop, kMidiStart, kMidiClock}));

  // Up to the stop the straight run from Start; silence from the Stop on;
  // after Play the straight run again from the very sample where it stopped,
  // up to the top. Song Position names the step that Continue resumes at.
  const std::vector<CapturedEvent> events = capture.events();
  const auto eventAt = [&](std::uint8_t status, int nth) -> const CapturedEvent* {
    for (const CapturedEvent& e : events)
      if (e.bytes[0] == status && --nth == 0) return &e;
    return nullptr;
  };
  ASSERT_TRUE(eventAt(kMidiStart, 1) && eventAt(kMidiStop, 2) && eventAt(kMidiSongPosition, 1));
  const std::vector<std::int16_t> recorded = as16Bit(capture.audio());
  const std::size_t origin = eventAt(kMidiStart, 1)->frame;
  const std::size_t stop = eventAt(kMidiStop, 1)->frame;
  const std::size_t top = eventAt(kMidiStop, 2)->frame;
  ASSERT_LT(top, recorded.size());
  const std::size_t heardBeforeStop = stop - origin;
  for (std::size_t i = 0; i < heardBeforeStop; ++i)
    ASSERT_EQ(recorded[origin + i], straight[i]) << "before the stop, at " << i;
  // Where the sound comes back: the straight run's next sound after the stop.
  const std::size_t nextDue = firstSound(straight, heardBeforeStop);
  const std::size_t nextHeard = firstSound(recorded, stop);
  ASSERT_LT(nextHeard, top);
  const std::size_t resumed = nextHeard - (nextDue - heardBeforeStop);  // the frame of Play
  EXPECT_GT(resumed, stop + kStreamRate / 2) << "stopped for 0.7 s";
  for (std::size_t f = stop; f < resumed; ++f) ASSERT_EQ(recorded[f], 0) << "stopped, at " << f;
  for (std::size_t f = resumed; f < top; ++f)
    ASSERT_EQ(recorded[f], straight[heardBeforeStop + (f - resumed)]) << "after Play, at " << f;
  // Song Position and Continue at the first step after Play, which it counts from the top.
  const CapturedEvent& position = *eventAt(kMidiSongPosition, 1);
  const std::vector<std::int64_t> starts = engineStepStarts(125.0f, kBlocks);
  const std::int64_t step = std::int64_t(position.bytes[1]) | (std::int64_t(position.bytes[2]) << 7);
  ASSERT_LT(std::size_t(step), starts.size());
  EXPECT_EQ(std::int64_t(position.frame - resumed), starts[std::size_t(step)] -
                                                        std::int64_t(heardBeforeStop));
}

// A server that dies while playing: silence, and once a server of that name
// answers again, the drum machine's ports are back and sound.
TEST_F(JackDeviceTest, ServerKilledAndStartedAgainWhilePlaying) {
  JackServer server;
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  if (server.external()) GTEST_SKIP() << "the server is not this test's to kill";
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  resetToStartupState();
  openOutput();
  ASSERT_EQ(outputProblem(), "");
  runPasses(1.0);
  server.stop(SIGKILL);
  runPasses(1.5);
  EXPECT_NE(outputProblem(), "") << "the lost server is noticed";
  ASSERT_TRUE(server.restart());
  runPasses(2.5);
  EXPECT_EQ(outputProblem(), "") << "the output is back";
  ASSERT_EQ(listDrumMachinePorts().size(), 3u);

  Capture capture(2.0);
  std::string why;
  ASSERT_TRUE(capture.open(&why)) << why;
  ASSERT_TRUE(capture.connect());
  runPasses(1.0);
  capture.close();
  const std::vector<std::int16_t> recorded = as16Bit(capture.audio());
  EXPECT_LT(firstSound(recorded), recorded.size()) << "sound again";
}

constexpr std::size_t kMatchWindow = 4410;

// The first frame from `frame` on whose window of the recording is mostly sound, not the quiet
// between strokes (which matches any quiet stretch of the render).
std::size_t loudWindowFrom(const std::vector<std::int16_t>& recorded, std::size_t frame) {
  for (; frame + kMatchWindow <= recorded.size(); frame += 441) {
    const auto from = recorded.begin() + std::ptrdiff_t(frame);
    const auto loud =
        std::count_if(from, from + kMatchWindow, [](std::int16_t v) { return v != 0; });
    if (std::size_t(loud) > kMatchWindow / 4) return frame;
  }
  return recorded.size();
}

// The engine's sample heard at frame `frame` of a recording: where a window
// of the recording from there matches the render, of the matches the nearest
// to `near`; -1 when none does.
std::int64_t renderedSampleAt(const std::vector<std::int16_t>& recorded, std::size_t frame,
                              const std::vector<std::int16_t>& rendered, std::int64_t near) {
  if (frame + kMatchWindow > recorded.size()) return -1;
  std::int64_t best = -1;
  for (std::size_t e = 0; e + kMatchWindow <= rendered.size(); ++e) {
    if (!std::equal(rendered.begin() + std::ptrdiff_t(e),
                    rendered.begin() + std::ptrdiff_t(e + kMatchWindow),
                    recorded.begin() + std::ptrdiff_t(frame)))
      continue;
    if (best < 0 || std::llabs(std::int64_t(e) - near) < std::llabs(best - near))
      best = std::int64_t(e);
  }
  return best;
}

// Seconds on the steady clock at which a frame of a recording was taken.
double secondsAt(const std::vector<CapturedPeriod>& periods, std::size_t frame) {
  auto p = std::upper_bound(periods.begin(), periods.end(), frame,
                            [](std::size_t f, const CapturedPeriod& q) { return f < q.frame; });
  if (p != periods.begin()) --p;
  return double(p->at) / 1e9 + (double(frame) - double(p->frame)) / kStreamRate;
}

// A server that stands still (stopped for five seconds, then continued) is a
// stalled output: the drum machine plays on silently in real time, comes back
// as a new client, and the pattern it plays then stands where real time says,
// measured against the sound before the stop, not a stall limit behind.
TEST_F(JackDeviceTest, AfterAServerThatStoodStillThePatternIsWhereRealTimeSays) {
  JackServer server;
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  if (server.external()) GTEST_SKIP() << "the server is not this test's to stop";
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  Capture capture(20.0);
  std::string why;
  ASSERT_TRUE(capture.open(&why)) << why;
  if (capture.rate() != kStreamRate) GTEST_SKIP() << "the server runs at " << capture.rate();
  resetToStartupState();
  const std::vector<std::int16_t> rendered = offlineBlocks(Master.bpm, 400);  // 20 s
  openOutput();
  ASSERT_TRUE(capture.connect());
  runPasses(6.0);  // past the allowance given to a starting output
  const std::size_t beforeStop = capture.audio().size();
  server.signal(SIGSTOP);
  const Clock::time_point stopped = Clock::now();
  runPasses(5.0);
  EXPECT_NE(outputProblem(), "") << "a server standing still is a lost output";
  server.signal(SIGCONT);
  const Clock::time_point continued = Clock::now();
  // The new client's port, connected to the recorder as soon as it is there.
  double back = -1;
  const Clock::time_point until = continued + std::chrono::seconds(6);
  while (Clock::now() < until && back < 0) {
    pumpOutput();
    if (outputProblem().empty() && capture.connect())
      back = std::chrono::duration<double>(Clock::now() - continued).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(back, 0.0) << "the drum machine did not come back";
  runPasses(2.0);
  capture.close();
  const std::vector<std::int16_t> recorded = as16Bit(capture.audio());
  const std::vector<CapturedPeriod> periods = capture.periods();
  ASSERT_FALSE(periods.empty());

  // Before the stop: the engine's sample and the moment it was heard.
  const std::size_t f0 = loudWindowFrom(recorded, beforeStop - 2 * kStreamRate);
  ASSERT_LT(f0 + kMatchWindow, beforeStop) << "no stroke heard before the stop";
  const std::int64_t e0 = renderedSampleAt(recorded, f0, rendered, 0);
  ASSERT_GE(e0, 0) << "the sound before the stop is not the render";
  const double t0 = secondsAt(periods, f0);
  // In the last second and a half, after the return.
  const std::size_t f1 = loudWindowFrom(recorded, recorded.size() - 3 * kStreamRate / 2);
  const double t1 = secondsAt(periods, f1);
  const std::int64_t expected = e0 + std::llround((t1 - t0) * kStreamRate);
  const std::int64_t e1 = renderedSampleAt(recorded, f1, rendered, expected);
  ASSERT_GE(e1, 0) << "the sound after the return is not the render";
  const double behindMs = double(expected - e1) * 1000.0 / kStreamRate;
  std::printf("stood still %.2f s; back %.2f s after it continued; the pattern %.1f ms behind\n",
              std::chrono::duration<double>(continued - stopped).count(), back, behindMs);
  // Within two of the server's periods (the new client's first one, and the pass that takes it).
  EXPECT_LT(std::abs(behindMs), 2 * 1024 * 1000.0 / kStreamRate);
}

// At a 48 000 Hz server (PipeWire's own rate) the stream is converted, and
// the clock's ticks keep the step's timing at that rate.
TEST_F(JackDeviceTest, AtAnotherRateTheClockKeepsTheStepsAtThatRate) {
  JackServer server(48000);
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  Capture capture(3.0);
  std::string why;
  ASSERT_TRUE(capture.open(&why)) << why;
  const std::uint64_t rate = capture.rate();
  if (rate == kStreamRate) GTEST_SKIP() << "the server runs at 44 100 Hz";
  const std::vector<std::int64_t> starts = engineStepStarts(125.0f, 40);
  ASSERT_TRUE(openConnected(capture));
  runPasses(2.0);
  capture.close();
  closeOutput();

  const std::vector<CapturedEvent> events = capture.events();
  ASSERT_GT(events.size(), 20u);
  ASSERT_EQ(events[0].bytes[0], kMidiStart);
  // Each tick's frame from the first: its place in the stream at the server's rate, rounded.
  const auto frameOf = [&](std::int64_t sixths) {
    return std::int64_t((2 * std::uint64_t(sixths) * rate + 6 * kStreamRate) /
                        (2 * 6 * kStreamRate));
  };
  std::size_t i = 1;
  for (std::size_t j = 1; j + 1 < starts.size() && i < events.size(); ++j) {
    const std::int64_t length = starts[j + 1] - starts[j];
    for (std::int64_t k = 0; k < 6 && i + 1 < events.size(); ++k, ++i) {
      if (j == 1 && k == 0) {
        // Skip start-up's first step to the first whole one.
        while (i < events.size() &&
               std::int64_t(events[i].frame - events[0].frame) < frameOf(6 * starts[1]) - 1)
          ++i;
      }
      ASSERT_EQ(events[i].bytes[0], kMidiClock);
      // Each rounded from the stream's first sample, Start's too: a frame either way.
      EXPECT_NEAR(double(events[i].frame - events[0].frame),
                  double(frameOf(6 * starts[j] + k * length)), 1.0)
          << "step " << j << " tick " << k;
    }
  }
  // The first stroke of the start-up pattern, on step 5, is heard with its
  // step's first tick, give or take the converter's filter.
  const std::vector<float> audio = capture.audio();
  std::size_t sound = 0;
  while (sound < audio.size() && std::fabs(audio[sound]) < 1e-3f) ++sound;
  ASSERT_LT(sound, audio.size());
  EXPECT_NEAR(double(sound), double(events[0].frame + std::uint64_t(frameOf(6 * starts[4]))), 32.0);
}
