// A clock that leads, followed on the render thread: each step's first sample where the leading
// song's line puts it, to the sample, through starts, stops, relocations and tempo changes, at
// any period; the clock out telling the steps; the JACK transport read as such a song.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "engine/StepClock.h"
#include "output/LiveRenderer.h"
#include "output/Timeline.h"
#include "output/TransportFollower.h"
#include "tests/support/EngineReset.h"

namespace {

// A song told in pieces, each from a cycle's first sample: rolling or not, its
// step there and its samples a step. A piece that rolls begins with a jump
// unless it goes on from the one before (a tempo change).
struct Piece {
  std::uint64_t from;
  bool rolling;
  double step;
  double samplesPerStep;
  bool jumped = true;
};

class ScriptedSong final : public TimelineSource {
 public:
  explicit ScriptedSong(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  const Piece& pieceAt(std::uint64_t sample) const {
    std::size_t i = 0;
    while (i + 1 < pieces_.size() && pieces_[i + 1].from <= sample) ++i;
    return pieces_[i];
  }
  bool report(const LiveCycle& cycle, TimelineReport* out) override {
    const Piece& p = pieceAt(cycle.firstSample);
    out->rolling = p.rolling;
    out->jumped = p.jumped && p.from == cycle.firstSample;
    out->atSample = cycle.firstSample;
    out->step = p.step + (double(cycle.firstSample) - double(p.from)) / p.samplesPerStep;
    out->samplesPerStep = p.samplesPerStep;
    out->bpm = 661500.0 / p.samplesPerStep;
    return true;
  }

 private:
  std::vector<Piece> pieces_;
};

struct Followed {
  std::vector<StepMark> marks;
  std::vector<MidiClockEvent> clock;
};

Followed follow(ScriptedSong& song, std::uint64_t count, std::uint32_t period, float ownBpm) {
  std::unique_ptr<Engine> start = startupEngine();
  start->master.bpm = ownBpm;
  LiveRenderer renderer(*start, true);
  renderer.setTimeline(&song);
  Followed f;
  std::vector<float> out(period);
  while (renderer.renderedSamples() < count) {
    LiveCycle c;
    c.firstSample = renderer.renderedSamples();
    renderer.cycleStarts(c);
    renderer.takeMidi(nullptr, 0);
    renderer.render(out.data(), period);
    StepMark m;
    while (renderer.popStepMark(&m)) f.marks.push_back(m);
    MidiClockEvent events[64];
    std::uint32_t n;
    while ((n = renderer.clockEvents(events, 64)) > 0) f.clock.insert(f.clock.end(), events, events + n);
  }
  return f;
}

// Where the song's line begins its steps while it rolls: each step begun
// inside a rolling piece, at its first sample (one the piece enters halfway is
// not begun).
std::vector<StepMark> expectedMarks(const std::vector<Piece>& pieces, std::uint64_t count) {
  std::vector<StepMark> marks;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (!p.rolling) continue;
    const std::uint64_t to = i + 1 < pieces.size() ? pieces[i + 1].from : count;
    const StepLine line{double(p.from), p.step, p.samplesPerStep};
    for (std::int64_t n = std::int64_t(std::ceil(p.step - 1e-9));; ++n) {
      const std::int64_t at = line.stepStart(n);
      if (at < std::int64_t(p.from)) continue;
      if (at >= std::int64_t(to)) break;
      marks.push_back({std::uint64_t(at), int(((n % kSteps) + kSteps) % kSteps)});
    }
  }
  return marks;
}

}  // namespace

TEST(Timeline, EachStepBeginsWhereTheLeadingSongPutsIt) {
  const struct {
    const char* what;
    std::uint32_t period;
    float ownBpm;  // the field's tempo, which the song overrides
    std::vector<Piece> pieces;
  } cases[] = {
      {"120 bpm from the top: steps of 5 512.5 samples", 256, 90.0f,
       {{0, true, 0.0, 5512.5}}},
      {"300 bpm, several steps a cycle", 8192, 120.0f, {{0, true, 0.0, 2205.0}}},
      {"a start from a stop, halfway into step 5", 1024, 120.0f,
       {{0, false, 0.0, 4000.0}, {3072, true, 5.3, 6801.3}}},
      {"relocated while rolling onto a step's first sample, then inside one", 512, 133.0f,
       {{0, true, 0.0, 4973.7}, {20480, true, 40.0, 4973.7}, {61440, true, 7.61, 4973.7}}},
      {"stopped and rolled again where it stopped", 700, 120.0f,
       {{0, true, 0.0, 5000.0}, {28000, false, 5.6, 5000.0}, {42000, true, 5.6, 5000.0}}},
      {"a tempo change while rolling keeps the place", 333, 120.0f,
       {{0, true, 0.0, 5512.5}, {33300, true, 33300.0 / 5512.5, 3901.9, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t count = 120000;
    ScriptedSong song(c.pieces);
    const Followed f = follow(song, count, c.period, c.ownBpm);
    const std::vector<StepMark> expected = expectedMarks(c.pieces, count - c.period);
    std::vector<StepMark> got;
    for (const StepMark& m : f.marks)
      if (m.sample < count - c.period) got.push_back(m);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sample, expected[i].sample) << "step " << i;
      EXPECT_EQ(got[i].step, expected[i].step) << "step " << i;
    }
    // The clock out: a tick at each step's first sample (in sixths of a sample).
    for (const StepMark& m : got) {
      bool ticked = false;
      for (const MidiClockEvent& e : f.clock) ticked |= e.sixths == 6 * m.sample && e.bytes[0] == kMidiClock;
      EXPECT_TRUE(ticked) << "no tick at " << m.sample;
    }
  }
}

// After a relocation the clock out tells the receiver where the song went:
// the song's position in sixteenths, then Continue, at the next step's first
// sample; from the song's top, Start.
TEST(Timeline, TheClockOutTellsAJump) {
  ScriptedSong song({{0, true, 0.0, 5000.0}, {20480, true, 40.0, 5000.0},
                     {40960, true, 0.0, 5000.0}});
  const Followed f = follow(song, 60000, 512, 120.0f);
  std::vector<std::uint8_t> around;
  std::uint64_t positionAt = 0;
  int position = -1;
  for (const MidiClockEvent& e : f.clock) {
    if (e.bytes[0] == kMidiClock) continue;
    around.push_back(e.bytes[0]);
    if (e.bytes[0] == kMidiSongPosition) {
      position = e.bytes[1] | (e.bytes[2] << 7);
      positionAt = e.sixths / 6;
    }
  }
  const std::vector<std::uint8_t> expected = {kMidiStart, kMidiStop, kMidiSongPosition,
                                              kMidiContinue, kMidiStop, kMidiStart};
  EXPECT_EQ(around, expected);
  EXPECT_EQ(position, 40);
  EXPECT_EQ(positionAt, 20480u);
}

// Bar|beat|tick counted in beats of four steps whatever the meter; without a
// master the frame at the program's own tempo; jumps at a start, a relocation
// and a master coming, none while the transport just rolls on.
TEST(Timeline, TheJackTransportIsReadAsASong) {
  auto cycleOf = [](std::uint64_t first, bool rolling, std::uint64_t frame, bool bbt, int bar,
                    int beat, double tick, double perBar, double bpm) {
    LiveCycle c;
    c.firstSample = first;
    c.transport.known = true;
    c.transport.rolling = rolling;
    c.transport.frame = frame;
    c.transport.frameRate = 44100;
    c.transport.cycleFrames = 1024;
    c.transport.hasBarBeatTick = bbt;
    c.transport.bar = bar;
    c.transport.beat = beat;
    c.transport.tick = tick;
    c.transport.ticksPerBeat = 1920;
    c.transport.beatsPerBar = perBar;
    c.transport.bpm = bpm;
    return c;
  };
  const struct {
    const char* what;
    LiveCycle cycle;
    bool rolling, jumped;
    double step, samplesPerStep;
  } cases[] = {
      {"stopped at frame 0, no master", cycleOf(0, false, 0, false, 1, 1, 0, 4, 0), false, false,
       0.0, 5292.0},
      {"starts rolling", cycleOf(1024, true, 0, false, 1, 1, 0, 4, 0), true, true, 0.0, 5292.0},
      {"rolls on", cycleOf(2048, true, 1024, false, 1, 1, 0, 4, 0), true, false, 1024.0 / 5292.0,
       5292.0},
      {"relocated while rolling", cycleOf(3072, true, 52920, false, 1, 1, 0, 4, 0), true, true,
       10.0, 5292.0},
      {"a master comes: 4/4, bar 3 beat 2 and a half", cycleOf(4096, true, 53944, true, 3, 2, 960, 4, 120),
       true, true, 38.0, 5512.5},
      {"the master rolls on", cycleOf(5120, true, 54968, true, 3, 2, 960 + 1024 * 1920 / 22050.0, 4, 120),
       true, false, 38.0 + 1024 / 5512.5, 5512.5},
      {"3/4: bar 3 beat 1 is beat 6", cycleOf(6144, true, 55992, true, 3, 1, 0, 3, 90), true, false,
       24.0, 7350.0},
  };
  TransportFollower follower;
  follower.setOwnTempo(125.0f);  // 5 292 samples a step
  TimelineReport first;
  follower.report(cases[0].cycle, &first);  // the first report after restart() jumps
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimelineReport r;
    ASSERT_TRUE(follower.report(c.cycle, &r));
    EXPECT_EQ(r.rolling, c.rolling);
    EXPECT_EQ(r.jumped, c.jumped);
    EXPECT_NEAR(r.step, c.step, 1e-9);
    EXPECT_NEAR(r.samplesPerStep, c.samplesPerStep, 1e-9);
    EXPECT_EQ(r.atSample, c.cycle.firstSample);
  }
  // No transport to read: nothing to say.
  TimelineReport r;
  EXPECT_FALSE(follower.report(LiveCycle{}, &r));
}
