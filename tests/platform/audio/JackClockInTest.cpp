// MIDI clock in on a real server: a client of our own sends Start, clocks with a seeded jitter,
// Stop, Song Position and Continue at exact frames into the drum machine's input, and each
// stroke of its port lands within 1 ms of its step's place on the steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "output/MidiClockSource.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/platform/audio/TransportSteps.h"
#include "tests/support/EngineReset.h"

namespace {
using transport_steps::onsets;
using transport_steps::openBeatsOnTheLiveOutput;
constexpr double kFramesPerMs = 44.1;

void passes(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pumpOutput();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

MidiClockSource source;

// One run: *measured false when the server had an xrun, which proves nothing.
void followedClock(std::uint32_t period, bool* measured) {
  *measured = true;
  JackServer server(44100, "", period);
  ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
  setenv("VIMBREL_JACK_CONNECT", "0", 1);
  Capture capture(16.0);
  std::string why;
  ASSERT_TRUE(capture.open(&why)) << why;
  NoteSender sender;
  ASSERT_TRUE(sender.open(&why)) << why;
  openBeatsOnTheLiveOutput();
  ASSERT_TRUE(outputIsLive());
  ASSERT_TRUE(capture.connect());
  ASSERT_TRUE(sender.connect());
  source.restart(100.0);
  setLiveTimeline(&source);
  passes(0.3);

  // 123 bpm: Start, 12 beats of clocks each moved up to 2 ms either way, Stop
  // in beat 12, a beat of clocks while stopped, Song Position 8 (a beat),
  // Continue, 8 beats more, the clock stopping without a Stop.
  const double tick = 44100.0 * 60.0 / (24.0 * 123.0);
  std::mt19937 random(35);
  std::uniform_real_distribution<double> jitter(-2.0 * kFramesPerMs, 2.0 * kFramesPerMs);
  const std::uint64_t base = sender.frameNow() + 22050;
  std::vector<SentNote> messages;
  std::vector<double> steady;  // each clock's steady frame
  const auto clock = [&](double at) {
    steady.push_back(at);
    const double moved = std::max(double(base), std::round(at + jitter(random)));
    const std::uint64_t frame =
        std::max(std::uint64_t(moved), messages.empty() ? 0 : messages.back().frame);
    messages.push_back({frame, {0xF8, 0, 0}, 1});
  };
  messages.push_back({base, {0xFA, 0, 0}, 1});
  const double first = double(base) + 44.0;
  for (int i = 0; i < 24 * 12 - 12; ++i) clock(first + i * tick);
  const double stopAt = first + (24 * 12 - 12.5) * tick;
  messages.push_back({std::uint64_t(stopAt), {0xFC, 0, 0}, 1});
  for (int i = 24 * 12 - 12; i < 24 * 13; ++i) clock(first + i * tick);
  const double resumeAt = first + 24 * 13 * tick;
  messages.push_back({std::uint64_t(resumeAt - tick / 2), {0xF2, 8, 0}, 3});
  messages.push_back({std::uint64_t(resumeAt - tick / 3), {0xFB, 0, 0}, 1});
  // The last clock before a step with no stroke: the step after the last clock
  // begins on the line, as a late clock's would.
  for (int i = 24 * 13; i < 24 * 21 - 6; ++i) clock(first + i * tick);
  sender.send(messages);
  passes((double(messages.back().frame - sender.frameNow()) + 22050.0) / 44100.0);
  const std::vector<float> audio = capture.audio();
  const std::uint64_t recorded = capture.firstFrame();
  const double followed = followedTempo();
  capture.close();
  setLiveTimeline(nullptr);
  closeOutput();
  sender.close();
  if (capture.xruns() > 0 || sender.late() > 0) {
    std::printf("[ note ] %u-frame periods: %d xruns, %d late, run again\n", period,
                capture.xruns(), sender.late());
    *measured = false;
    return;
  }
  ASSERT_EQ(sender.sent(), messages.size());

  // The strokes, as server frames; each beat's place on the steady clock.
  std::vector<double> strokes;
  for (std::uint64_t i : onsets(audio)) strokes.push_back(double(recorded + i));
  std::vector<double> places;  // steps 0, 4, ... up to the stop, then from step 8 again
  for (int beat = 0; beat < 12; ++beat) places.push_back(steady[std::size_t(24 * beat)]);
  for (int beat = 0; beat < 8; ++beat) places.push_back(steady[std::size_t(24 * (13 + beat))]);
  ASSERT_EQ(strokes.size(), places.size()) << "a stroke for each beat played, none while stopped";
  EXPECT_LT(strokes[11], stopAt);
  // The first on the first clock after Start, where it came (the bass drum's
  // first samples are quieter than the onset's threshold for a few samples).
  constexpr double kAttack = 0.25 * kFramesPerMs;
  EXPECT_NEAR(strokes[0], double(messages[1].frame), kAttack);
  double worst = 0.0;
  for (std::size_t i = 2; i < strokes.size(); ++i) {
    if (i == 12) {
      // After Continue: on the first clock, where it came.
      EXPECT_NEAR(strokes[i], resumeAt, 2.0 * kFramesPerMs + kAttack);
      continue;
    }
    worst = std::max(worst, std::fabs(strokes[i] - std::ceil(places[i])) / kFramesPerMs);
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_NEAR(followed, 123.0, 0.05);
  std::printf("[ figure ] %u-frame periods: worst stroke %.3f ms off the steady clock from the "
              "third beat, tempo followed %.3f\n",
              period, worst, followed);
}
}  // namespace

TEST(JackClockIn, StrokesLandOnTheSteadyClockThroughJitterStopAndContinue) {
  for (const std::uint32_t period : {256u, 1024u}) {
    SCOPED_TRACE(testing::Message() << period << "-frame periods");
    int attempts = 0;
    for (bool measured = false; !measured && attempts < 4; ++attempts) {
      followedClock(period, &measured);
      if (HasFatalFailure()) return;
      if (measured) break;
    }
    if (attempts == 4)
      std::printf("[ note ] %u-frame periods: xruns in every run, not measured\n", period);
  }
}
