// The JACK transport on a real server, with jackd2's own jack_transport as the timebase master:
// followed, each step's first sample lies in the cycle whose transport position holds it, at
// its offset, to the frame, through starts, stops, tempo changes and relocations while stopped
// and rolling, with and without a master; led, every cycle's bar|beat|tick is valid and moves
// at the tempo played, and a master already there keeps the role.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/LiveRenderer.h"
#include "output/TransportFollower.h"
#include "platform/audio/JackLoopingDevice.h"
#include "platform/audio/MidiClockWriter.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/platform/audio/TransportSteps.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

using namespace transport_steps;

constexpr double kRate = 44100.0;


// A private server, the recorder, and the drum machine's live client on it,
// playing from the engine given, connected to the recorder.
struct Rig {
  Rig(double seconds, const Engine& engine, bool playing)
      : capture(seconds), renderer(engine, playing) {}
  JackServer server{44100, "", 1024};
  Capture capture;
  LiveRenderer renderer;
  std::unique_ptr<LiveOutput> output;
  std::unique_ptr<Drain> drain;
  TransportTool tool;

  void open() {
    ASSERT_TRUE(server.ready()) << "jackd did not answer as " << server.name();
    setenv("VIMBREL_JACK_CONNECT", "0", 1);
    std::string why;
    ASSERT_TRUE(capture.open(&why)) << why;
    output = openJackLiveOutput(&renderer, &why);
    ASSERT_TRUE(output) << why;
    output->startAt(0);
    ASSERT_TRUE(capture.connect());
    drain = std::make_unique<Drain>(&renderer);
    ASSERT_TRUE(tool.started());
  }
  // The recording ends first, then the master, then the client.
  void close() {
    capture.close();
    tool.end();
    output.reset();
  }
};

}  // namespace

TEST(JackTransport, FollowedEachStepToTheFrame) {
  std::unique_ptr<Engine> engine = startupEngine();
  applyBusyState(*engine);  // every track sounding
  engine->master.bpm = 125.0f;  // 5 292 samples a step, for the transport with no master
  Rig rig(10.0, *engine, false);
  TransportFollower follower;
  follower.setOwnTempo(engine->master.bpm);
  rig.renderer.setTimeline(&follower);
  rig.open();
  if (HasFatalFailure()) return;
  Capture& capture = rig.capture;
  TransportTool& tool = rig.tool;
  sleepFor(0.5);

  const struct {
    double at;  // seconds after the last
    const char* line;
  } script[] = {
      {0.0, "master"}, {0.1, "tempo 120"}, {0.1, "play"},
      {1.2, "tempo 133"},  // rolling: the master's position jumps with it
      {1.2, "stop"}, {0.3, "locate 123457"},  // stopped
      {0.3, "play"}, {1.0, "tempo 77.7"},
      {1.0, "stop"}, {0.1, "release"}, {0.1, "locate 0"},
      {0.3, "play"},  // no master: the frame at the program's own tempo
      {1.2, "locate 500000"}, {1.0, "locate 20000"},  // rolling
      {1.0, "stop"},
  };
  // jack_transport as the master cannot be relocated while rolling: its
  // timebase, asked while the transport is starting again, runs away, and the
  // transport never rolls again. So the relocations while rolling are made
  // without a master.
  for (const auto& s : script) {
    sleepFor(s.at);
    tool.send(s.line);
  }
  sleepFor(0.3);
  rig.close();

  expectStepsWhereTheTransportPutsThem(capture, 5292.0, 5);
  if (HasFatalFailure()) return;
  const std::vector<CapturedPeriod> periods = capture.periods();

  // The port is silent while the transport stands, and sounds while it rolls.
  const std::vector<float> audio = capture.audio();
  std::size_t stoodSounding = 0, rolledSilent = 0, rolled = 0;
  for (std::size_t i = 1; i + 1 < periods.size(); ++i) {
    const bool rolling = periods[i].state == JackTransportRolling;
    const bool wasRolling = periods[i - 1].state == JackTransportRolling;
    bool sound = false;
    for (std::uint64_t f = periods[i].frame; f < periods[i].frame + periods[i].frames && f < audio.size(); ++f)
      sound |= audio[f] != 0.0f;
    if (!rolling && !wasRolling && sound) ++stoodSounding;
    if (rolling && wasRolling) {
      ++rolled;
      rolledSilent += !sound;
    }
  }
  EXPECT_EQ(stoodSounding, 0u);
  EXPECT_LT(rolledSilent, rolled / 10) << "the pattern plays while the transport rolls";
}

// The program's own clock leading: the master's bar|beat|tick read every
// cycle by a client of our own.
TEST(JackTransport, LedEveryCyclesBarBeatTickIsValid) {
  const char* longRun = std::getenv("VIMBREL_TIMEBASE_SECONDS");
  const double seconds = longRun ? std::atof(longRun) : 3.0;
  std::unique_ptr<Engine> engine = startupEngine();
  engine->master.bpm = 120.0f;
  Rig rig(seconds + 6.0, *engine, true);
  rig.open();
  if (HasFatalFailure()) return;
  LiveOutput* output = rig.output.get();
  TransportTool& tool = rig.tool;
  sleepFor(0.3);

  // A master already there keeps the role: the offer is conditional. The
  // offer is made as the program makes it, twice a second.
  auto leadFor = [&](double seconds) {
    bool lead = false;
    for (double t = 0; t < seconds; t += 0.5) {
      lead = output->leadTransport(true);
      sleepFor(std::min(0.5, seconds - t));
    }
    return output->leadTransport(true) || lead;
  };
  tool.send("master");
  tool.send("tempo 77");
  sleepFor(0.3);
  EXPECT_FALSE(leadFor(1.0));
  tool.send("release");
  EXPECT_TRUE(leadFor(1.0));
  tool.send("play");
  leadFor(seconds / 2);
  // A tempo with no whole number of samples a step: 97.3 plays 2 646 000 / 389 samples a step.
  engine->master.bpm = 97.3f;
  rig.renderer.publish(*engine);
  EXPECT_TRUE(leadFor(seconds / 2)) << "still the master";
  tool.send("stop");
  sleepFor(0.2);
  rig.close();

  const double played[] = {kSamplesPerMinute / 4.0 / stepLength(120.0f),
                           kSamplesPerMinute / 4.0 / stepLength(97.3f)};
  const std::vector<CapturedPeriod> periods = rig.capture.periods();
  std::size_t checked = 0, changes = 0;
  double beatsBefore = -1.0;
  double bpmBefore = 0.0;
  // Since the first of a run of paired periods: the beats read there, and the
  // least and most the periods since can have moved.
  double runStart = -1.0, runLo = 0.0, runHi = 0.0;
  std::uint64_t expectedFrame = 0;
  for (const CapturedPeriod& p : periods) {
    // A period the recorder missed (an xrun) leaves the next one unpaired.
    if (p.state != JackTransportRolling || p.serverFrame != expectedFrame) {
      beatsBefore = -1.0;
      runStart = -1.0;
    }
    expectedFrame = p.serverFrame + p.frames;
    if (p.state != JackTransportRolling) continue;
    const jack_position_t& pos = p.position;
    ASSERT_TRUE(pos.valid & JackPositionBBT) << "period at " << p.frame;
    ASSERT_GE(pos.bar, 1);
    ASSERT_GE(pos.beat, 1);
    ASSERT_LE(pos.beat, 4);
    ASSERT_GE(pos.tick, 0);
    ASSERT_LT(pos.tick, std::int32_t(pos.ticks_per_beat));
    ASSERT_EQ(pos.frame_rate, 44100u);
    ASSERT_EQ(pos.beats_per_bar, 4.0f);
    ASSERT_GT(pos.ticks_per_beat, 0.0);
    const bool known = pos.beats_per_minute == played[0] || pos.beats_per_minute == played[1];
    ASSERT_TRUE(known) << pos.beats_per_minute;
    // The tick with its fraction where the server carries it (jackd does):
    // then to the nanobeat. PipeWire's JACK (0.3.65) keeps the position as a
    // count of beats in floating point and hands back a whole tick cut from
    // it, which can be one below the whole tick written; the written one is
    // already up to a tick below the place. So a reading lies up to two ticks
    // below the place, and every difference of two readings within two ticks.
    const bool fine = (pos.valid & JackTickDouble) != 0;
    const double tick = fine ? pos.tick_double : double(pos.tick);
    const double within = fine ? 1e-9 : 2.0 / pos.ticks_per_beat;
    const double beats = (pos.bar - 1) * 4.0 + (pos.beat - 1) + tick / pos.ticks_per_beat;
    if (fine) {
      ASSERT_NEAR(pos.tick_double, double(pos.tick), 1.0);
    }
    if (beatsBefore >= 0.0) {
      // A period's worth of beats at the tempo played; where the tempo
      // changes, the step playing ends at the old one.
      const double step = double(p.frames) / 4.0;
      const double lo = step * std::min(bpmBefore, pos.beats_per_minute) / (kRate * 15.0);
      const double hi = step * std::max(bpmBefore, pos.beats_per_minute) / (kRate * 15.0);
      const double moved = beats - beatsBefore;
      if (bpmBefore != pos.beats_per_minute) ++changes;
      EXPECT_GE(moved, lo - within) << "at " << p.frame;
      EXPECT_LE(moved, hi + within) << "at " << p.frame;
      // Over the whole run too: a tempo a few per cent off hides inside a
      // period's two ticks, never inside a run's.
      runLo += lo;
      runHi += hi;
      EXPECT_GE(beats - runStart, runLo - within) << "run to " << p.frame;
      EXPECT_LE(beats - runStart, runHi + within) << "run to " << p.frame;
      ++checked;
    } else {
      runStart = beats;
      runLo = runHi = 0.0;
    }
    beatsBefore = beats;
    bpmBefore = pos.beats_per_minute;
  }
  EXPECT_GT(checked, std::size_t(seconds * 35));  // 43 periods a second
  std::printf("%zu rolling cycles' bar|beat|tick checked over %.0f s\n", checked, seconds);
  EXPECT_EQ(changes, 1u);
}
