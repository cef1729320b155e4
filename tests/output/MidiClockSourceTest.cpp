// MIDI clock in leading the live renderer: the steps of the real engine on the sender's steady
// clock through jitter, silent from Stop, carried on at Continue, held when the clock stops.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "output/LiveRenderer.h"
#include "output/MidiClockSource.h"
#include "tests/support/ClockSender.h"
#include "tests/support/EngineReset.h"

namespace {
constexpr std::uint8_t kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC;

// The renderer led by the source, in cycles of `period`, each with the
// messages that arrive in it; the steps' first samples as it marks them.
struct ClockedRun {
  explicit ClockedRun(const Engine& from) : renderer(from, false) {
    source.restart(100.0);
    renderer.setTimeline(&source);
  }
  void run(const std::vector<Message>& messages, std::uint64_t end, std::uint32_t period) {
    std::vector<float> samples(period);
    while (renderer.renderedSamples() < end) {
      LiveCycle c;
      c.firstSample = renderer.renderedSamples();
      std::vector<MidiInEvent> midi;
      for (; next < messages.size() && messages[next].sample < c.firstSample + period; ++next) {
        const Message& m = messages[next];
        midi.push_back({m.sample, {m.bytes[0], m.bytes[1], m.bytes[2]}, m.size});
      }
      renderer.cycleStarts(c);
      renderer.takeMidi(midi.data(), std::uint32_t(midi.size()));
      renderer.render(samples.data(), period);
      for (float v : samples) out.push_back(v);
      StepMark mark;
      while (renderer.popStepMark(&mark)) marks.push_back(mark);
    }
  }
  MidiClockSource source;
  LiveRenderer renderer;
  std::size_t next = 0;
  std::vector<float> out;
  std::vector<StepMark> marks;
};

// Marks from the given sample on, as (pattern step, distance to its steady place in ms).
double worstMs(const std::vector<StepMark>& marks, const std::vector<double>& steady,
               std::uint64_t from, int firstStep) {
  double worst = 0.0;
  int step = firstStep;
  bool counting = false;
  for (const StepMark& m : marks) {
    if (m.sample < from) continue;
    if (!counting) {
      // The step heard first from here on, counted from the first clock after Start.
      step = int(std::lround((double(m.sample) - steady[0]) / (steady[6] - steady[0])));
      counting = true;
    }
    EXPECT_EQ(m.step, step % kSteps) << m.sample;
    const std::size_t tick = std::size_t(step) * 6;
    if (tick < steady.size()) worst = std::max(worst, std::fabs(double(m.sample) - std::ceil(steady[tick])) / kMs);
    ++step;
  }
  return worst;
}
}  // namespace

// Jittered by up to 2 ms, the engine's steps begin within 1 ms of the steady
// clock from the third beat on, at the periods a server runs, the first on
// the first clock after Start; the tempo the field is to show is the sender's.
TEST(MidiClockSource, LeadsTheRenderersStepsThroughJitter) {
  struct Case {
    double bpm;
    std::uint32_t period;
    std::uint32_t seed;
  };
  for (const Case& c : {Case{120, 256, 71}, Case{97, 64, 72}, Case{174, 1024, 73}, Case{300, 128, 74}}) {
    SCOPED_TRACE(testing::Message() << c.bpm << " bpm, period " << c.period);
    std::unique_ptr<Engine> start = startupEngine();
    ClockedRun live(*start);
    Sender sender(c.seed, 2.0);
    sender.send(3000, kStart);
    std::vector<double> steady;
    const double end = sender.clocks(3000 + 1.0 * kMs, c.bpm, 24 * 24, &steady);
    live.run(sender.arrivals(), std::uint64_t(end), c.period);
    ASSERT_FALSE(live.marks.empty());
    // Silent until the first clock; the first step there, where the clock came.
    const std::uint64_t firstClock = sender.arrivals()[1].sample;
    for (std::uint64_t i = 0; i < firstClock; ++i) ASSERT_EQ(live.out[i], 0.0f) << i;
    EXPECT_EQ(live.marks.front().sample, firstClock);
    EXPECT_EQ(live.marks.front().step, 0);
    const std::uint64_t thirdBeat = std::uint64_t(steady[48]);
    EXPECT_LE(worstMs(live.marks, steady, thirdBeat, 8), 1.0);
    EXPECT_GE(live.marks.size(), 24u * 4u - 1u);
    EXPECT_NEAR(live.renderer.followedTempo(), c.bpm, 0.05);
  }
}

// Stop silences at its sample and holds; Continue carries on from the next
// clock on the step it names; when the clock stops without a Stop no further
// step begins and the strokes ring out; when it comes back the steps go on.
TEST(MidiClockSource, StopContinueAndAClockThatStops) {
  const double bpm = 125.0, tick = kRate * 60.0 / (24.0 * bpm);
  std::unique_ptr<Engine> start = startupEngine();
  for (int step = 0; step < kSteps; ++step) start->sequence.steps[step][0] = 1;  // a bass drum on every step
  ClockedRun live(*start);
  Sender sender(81);
  sender.send(1000, kStart);
  double at = sender.clocks(2000, bpm, 6 * 5 + 3);  // steps 0..4, halfway into 5
  const double stopAt = at - tick / 2;
  sender.send(stopAt, kStop);
  at = sender.clocks(at + 2000, bpm, 12);  // clocks go on while stopped
  sender.songPosition(at, 9);
  sender.send(at + tick / 2, kContinue);
  const double resumed = at + tick;
  // Steps 9..12, then the clock stops: step 13 still begins where its first
  // clock was due, since the clock of its step's last tick came.
  at = sender.clocks(resumed, bpm, 6 * 4);
  const double silentFrom = at;
  at += 3 * 24 * tick;
  const double back = at;
  at = sender.clocks(at, bpm, 12);  // back, from step 13's first tick: steps 14, 15
  live.run(sender.arrivals(), std::uint64_t(at + tick), 256);

  std::vector<int> steps;
  for (const StepMark& m : live.marks) steps.push_back(m.step);
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15}));
  // Step 5 began before the Stop; the Stop silences at its sample.
  const std::uint64_t stop = std::uint64_t(std::llround(stopAt));
  bool soundBefore = false;
  for (std::uint64_t i = stop - 2000; i < stop; ++i) soundBefore |= live.out[i] != 0.0f;
  EXPECT_TRUE(soundBefore);
  for (std::uint64_t i = stop; i < std::uint64_t(resumed); ++i) ASSERT_EQ(live.out[i], 0.0f) << i;
  EXPECT_NEAR(double(live.marks[6].sample), resumed, 1.0);
  // Held in step 13: nothing begins until the clock comes back, its stroke
  // sounds on.
  EXPECT_NEAR(double(live.marks[10].sample), silentFrom, 1.0);
  EXPECT_NEAR(double(live.marks[11].sample), back + 6 * tick, 1.0);
  // The stroke sounds out as step 12's did (not cut as at Stop), then silence.
  const auto sounding = [&](std::uint64_t from, std::uint64_t to) {
    std::size_t n = 0;
    for (std::uint64_t i = from; i < to; ++i) n += live.out[i] != 0.0f;
    return n;
  };
  const std::uint64_t step12 = live.marks[9].sample, step13 = live.marks[10].sample;
  EXPECT_GT(sounding(step12, step13), 500u);
  EXPECT_NEAR(double(sounding(step13, std::uint64_t(back))), double(sounding(step12, step13)), 20.0);
  EXPECT_EQ(live.source.word(), MidiClockSource::Word::kPlaying);
}

// The state word: no clock yet; stopped while clocks come; playing; no clock
// once none has come for two beats, stopped or playing.
TEST(MidiClockSource, TheWordSaysWhatComesIn) {
  const double bpm = 120.0, tick = kRate * 60.0 / (24.0 * bpm);
  std::unique_ptr<Engine> start = startupEngine();
  ClockedRun live(*start);
  using Word = MidiClockSource::Word;
  Sender sender(91);
  double at = sender.clocks(10000, bpm, 24);  // a beat of clocks, stopped
  sender.send(at, kStart);
  at = sender.clocks(at + tick / 2, bpm, 48);
  const double playedTo = at;
  sender.send(at + 3 * 24 * tick, kStop);
  const auto messages = sender.arrivals();
  const struct {
    double upTo;
    Word word;
  } checks[] = {{9000, Word::kNoClock},
                {10000 + 12 * tick, Word::kStopped},
                {playedTo - 12 * tick, Word::kPlaying},
                {playedTo + 1.5 * 24 * tick, Word::kPlaying},
                {playedTo + 2.5 * 24 * tick, Word::kNoClock},
                {playedTo + 4 * 24 * tick, Word::kNoClock}};
  for (const auto& c : checks) {
    live.run(messages, std::uint64_t(c.upTo), 256);
    EXPECT_EQ(live.source.word(), c.word) << c.upTo;
  }
}

// The BPM field while following: the tempo to a tenth, still through a
// settled clock's jitter, moved by a real change; none, or one beyond the
// field, leaves it.
TEST(MidiClockSource, TheFieldShowsTheTempoToATenthWithoutFlicker) {
  const struct {
    double followed;
    float shown, after;
  } cases[] = {{123.04, 100.0f, 123.0f}, {123.06, 123.0f, 123.0f}, {122.94, 123.0f, 123.0f},
               {123.08, 123.0f, 123.1f}, {140.0, 123.0f, 140.0f},  {0.0, 123.0f, 123.0f},
               {400.0, 123.0f, 123.0f},  {0.5, 123.0f, 123.0f},   {300.0, 299.0f, 300.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(MidiClockSource::fieldTempo(c.followed, c.shown), c.after) << c.followed << " " << c.shown;
}
