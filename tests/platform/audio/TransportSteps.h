// What a recording of the drum machine's clock port beside the JACK
// transport says: the steps begun, and where each had to begin. Shared by the
// transport tests against each master.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/LiveRenderer.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "platform/audio/MidiClockWriter.h"
#include "tests/platform/audio/JackPeers.h"
#include "tests/support/EngineReset.h"

namespace transport_steps {
inline void sleepFor(double seconds) {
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
inline std::vector<StepSeen> stepsOfClock(const std::vector<CapturedEvent>& events) {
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

inline PeriodLine lineOf(const CapturedPeriod& p, double ownFramesPerStep) {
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
inline std::vector<StepSeen> expectedSteps(const std::vector<CapturedPeriod>& periods,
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
inline std::uint64_t serverFrameOf(const std::vector<CapturedPeriod>& periods, std::uint64_t frame) {
  for (const CapturedPeriod& p : periods)
    if (frame >= p.frame && frame < p.frame + p.frames) return p.serverFrame + (frame - p.frame);
  return ~std::uint64_t(0);
}

// Every step the clock port began, against where the recorded transport put
// it: to the frame, with the song's step number; at least minRuns starts or
// relocations, and enough steps to mean something. A cycle some client missed
// (the server runs without real-time scheduling, beside other work) proves
// nothing: the steps about it are left out, in both lists alike.
inline void expectStepsWhereTheTransportPutsThem(const Capture& capture, double ownFramesPerStep,
                                                 std::size_t minRuns) {
  const std::vector<CapturedPeriod> periods = capture.periods();
  const std::vector<std::uint64_t> xruns = capture.xrunFrames();
  ASSERT_FALSE(periods.empty());
  auto clean = [&](std::uint64_t serverFrame) {
    for (std::uint64_t x : xruns)
      if (serverFrame + 8 * 1024 >= x && serverFrame <= x + 2 * 1024) return false;
    return serverFrame < periods.back().serverFrame;
  };
  std::size_t runs = 0;
  std::vector<StepSeen> expected;
  for (StepSeen s : expectedSteps(periods, ownFramesPerStep, &runs)) {
    s.frame = serverFrameOf(periods, s.frame);
    if (clean(s.frame)) expected.push_back(s);
  }
  std::vector<StepSeen> seen;
  for (StepSeen s : stepsOfClock(capture.events())) {
    s.frame = serverFrameOf(periods, s.frame);
    if (clean(s.frame)) seen.push_back(s);
  }
  EXPECT_GE(runs, minRuns) << "the starts and relocations";
  ASSERT_GT(expected.size(), 40u) << xruns.size() << " xruns";
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].frame, expected[i].frame) << "step " << i << ", the song's " << expected[i].step;
    EXPECT_EQ(seen[i].step & 0x3FFF, expected[i].step & 0x3FFF) << "step " << i;
  }
}

// The first frame of each sound after 10 ms of silence: the strokes.
inline std::vector<std::uint64_t> onsets(const std::vector<float>& audio) {
  std::vector<std::uint64_t> out;
  std::size_t quiet = 441;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    if (std::fabs(audio[i]) < 1e-4f) {
      ++quiet;
      continue;
    }
    if (quiet >= 441) out.push_back(i);
    quiet = 0;
  }
  return out;
}

// The program's state with a bass drum on every beat, the rest silent, the
// tempo field elsewhere (100 bpm), its output opened again: each stroke is a
// beat the leading clock gave.
inline void openBeatsOnTheLiveOutput() {
  resetToStartupState();
  for (int step = 0; step < kSteps; ++step)
    for (int track = 0; track < kTracks; ++track) Sequence.steps[step][track] = 0;
  for (int step = 0; step < kSteps; step += 4) Sequence.steps[step][0] = 1;
  Master.bpm = 100.0f;
  stopOutput();
  openOutput();
}

}  // namespace transport_steps
