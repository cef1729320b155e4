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
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

constexpr double kRate = 44100.0;

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The render thread's queues drained, as the main loop does, while the test waits.
class Drain {
 public:
  explicit Drain(LiveRenderer* r) : thread_([this, r] {
      std::int16_t scope[4096];
      StepMark mark;
      while (!stop_.load()) {
        while (r->takeScope(scope, 4096) > 0) {}
        while (r->popStepMark(&mark)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  ~Drain() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct StepSeen {
  std::uint64_t frame;  // in the recording's frames
  std::int64_t step;    // the song's step, counted from Start or the last Song Position
};

// The steps' first samples as the clock out tells them: every sixth tick from
// Start, or from the Continue after a Song Position.
std::vector<StepSeen> stepsOfClock(const std::vector<CapturedEvent>& events) {
  std::vector<StepSeen> seen;
  bool running = false;
  std::int64_t tick = 0, from = 0;
  for (const CapturedEvent& e : events) {
    switch (e.bytes[0]) {
      case kMidiStart: running = true; tick = 0; from = 0; break;
      case kMidiSongPosition: from = e.bytes[1] | (e.bytes[2] << 7); break;
      case kMidiContinue: running = true; tick = 0; break;
      case kMidiStop: running = false; break;
      case kMidiClock:
        if (running && tick % 6 == 0) seen.push_back({e.frame, from + tick / 6});
        ++tick;
        break;
      default: break;
    }
  }
  return seen;
}

// A period's line of steps, as the transport's position says at its first frame.
struct PeriodLine {
  bool rolling;
  bool master;
  double steps;           // at the period's first frame
  double framesPerStep;
};

PeriodLine lineOf(const CapturedPeriod& p, double ownFramesPerStep) {
  const jack_position_t& pos = p.position;
  PeriodLine l{p.state == JackTransportRolling, (pos.valid & JackPositionBBT) != 0, 0, 0};
  if (l.master) {
    const double tick = (pos.valid & JackTickDouble) != 0 ? pos.tick_double : double(pos.tick);
    const double beats = double(pos.bar - 1) * pos.beats_per_bar + (pos.beat - 1) +
                         tick / pos.ticks_per_beat;
    l.framesPerStep = pos.frame_rate * 60.0 / (pos.beats_per_minute * 4.0);
    l.steps = beats * 4.0;
  } else {
    l.framesPerStep = ownFramesPerStep;
    l.steps = double(pos.frame) / ownFramesPerStep;
  }
  return l;
}

// Where each step must begin: within a run of rolling periods that go on one
// from another (no relocation, no master coming or going, no jump of more than
// 10 ms in the position), the first frame whose period's line has reached the
// step; the step a run begins inside of is entered halfway and not begun. The
// song's steps, with the recording's frames.
std::vector<StepSeen> expectedSteps(const std::vector<CapturedPeriod>& periods,
                                    double ownFramesPerStep, std::size_t* runs) {
  std::vector<StepSeen> expected;
  *runs = 0;
  std::int64_t next = 0;
  for (std::size_t i = 0; i + 1 < periods.size(); ++i) {
    const CapturedPeriod& p = periods[i];
    const PeriodLine line = lineOf(p, ownFramesPerStep);
    if (!line.rolling) continue;
    bool begins = i == 0;
    if (!begins) {
      const CapturedPeriod& q = periods[i - 1];
      const PeriodLine before = lineOf(q, ownFramesPerStep);
      const double predicted = before.steps + double(q.frames) / before.framesPerStep;
      begins = !before.rolling || before.master != line.master ||
               p.position.frame != q.position.frame + q.frames ||
               std::fabs(line.steps - predicted) * line.framesPerStep > 441.0;
    }
    if (begins) {
      ++*runs;
      next = std::int64_t(std::ceil(line.steps - 1e-6));
    }
    for (;; ++next) {
      double offset = std::ceil((double(next) - line.steps) * line.framesPerStep - 1e-6);
      if (offset < 0) offset = 0;
      if (offset >= double(p.frames)) break;
      expected.push_back({p.frame + std::uint64_t(offset), next});
    }
  }
  return expected;
}

// The server's frame of a frame of the recording.
std::uint64_t serverFrameOf(const std::vector<CapturedPeriod>& periods, std::uint64_t frame) {
  for (const CapturedPeriod& p : periods)
    if (frame >= p.frame && frame < p.frame + p.frames) return p.serverFrame + (frame - p.frame);
  return ~std::uint64_t(0);
}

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

  // A cycle some client missed (the server runs without real-time
  // scheduling, beside other work) proves nothing: the steps about it are
  // left out, in both lists alike.
  const std::vector<CapturedPeriod> periods = capture.periods();
  const std::vector<std::uint64_t> xruns = capture.xrunFrames();
  auto clean = [&](std::uint64_t serverFrame) {
    for (std::uint64_t x : xruns)
      if (serverFrame + 8 * 1024 >= x && serverFrame <= x + 2 * 1024) return false;
    return serverFrame < periods.back().serverFrame;
  };
  std::size_t runs = 0;
  std::vector<StepSeen> expected;
  for (StepSeen s : expectedSteps(periods, 5292.0, &runs)) {
    s.frame = serverFrameOf(periods, s.frame);
    if (clean(s.frame)) expected.push_back(s);
  }
  std::vector<StepSeen> seen;
  for (StepSeen s : stepsOfClock(capture.events())) {
    s.frame = serverFrameOf(periods, s.frame);
    if (clean(s.frame)) seen.push_back(s);
  }
  EXPECT_GE(runs, 5u) << "the script's starts and relocations";
  ASSERT_GT(expected.size(), 40u) << xruns.size() << " xruns";
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].frame, expected[i].frame) << "step " << i << ", the song's " << expected[i].step;
    EXPECT_EQ(seen[i].step & 0x3FFF, expected[i].step & 0x3FFF) << "step " << i;
  }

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
