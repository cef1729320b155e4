// The engine rendered in the server's cycle: the offline render's samples for the same records and
// strokes, the window's changes from the next cycle, Stop and Play to the sample, its clock, and
// the render thread's calls free of allocations, locks and file opens.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "midi/MidiControl.h"
#include "midi/MidiResponder.h"
#include "output/BlockRenderer.h"
#include "output/LiveRenderer.h"
#include "tests/support/EngineReset.h"

namespace {

struct Played {
  std::uint64_t sample;
  int note;
};

// The plain offline form, sample by sample off the formulas: the voices'
// rates refreshed at every 2 205th sample, each stroke's trigger fired before
// its sample.
std::vector<std::int16_t> offline(Engine& engine, std::uint64_t count,
                                  const std::vector<Played>& strokes = {}) {
  std::vector<std::int16_t> out;
  std::size_t next = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i % kBlockSamples == 0) refreshVoiceRates(engine);
    for (; next < strokes.size() && strokes[next].sample == i; ++next) {
      const std::uint8_t on[3] = {0x99, std::uint8_t(strokes[next].note), 100};
      const int track = struckTrack(on, 3);
      if (track >= 0) strikeTrack(engine, track);
    }
    out.push_back(convertSample(renderSample(engine), engine.master.volume));
  }
  return out;
}

// The live renderer through cycles of the given lengths in turn, the
// strokes given as MIDI in the cycles they fall in.
struct LiveRun {
  explicit LiveRun(const Engine& from, bool playing = true) : renderer(from, playing) {}
  LiveRenderer renderer;
  std::vector<std::int16_t> out;
  std::vector<MidiClockEvent> clock;

  void cycle(std::uint32_t frames, const std::vector<MidiInEvent>& midi = {}) {
    LiveCycle c;
    c.firstSample = renderer.renderedSamples();
    renderer.cycleStarts(c);
    renderer.takeMidi(midi.data(), std::uint32_t(midi.size()));
    std::vector<float> samples(frames);
    renderer.render(samples.data(), frames);
    for (float v : samples) out.push_back(std::int16_t(v * 32768.0f));
    MidiClockEvent events[64];
    std::uint32_t n;
    while ((n = renderer.clockEvents(events, 64)) > 0) clock.insert(clock.end(), events, events + n);
  }
  void run(std::uint64_t count, const std::vector<std::uint32_t>& periods,
           const std::vector<Played>& strokes = {}) {
    std::size_t p = 0, next = 0;
    while (out.size() < count) {
      const std::uint32_t frames = periods[p++ % periods.size()];
      const std::uint64_t start = out.size();
      std::vector<MidiInEvent> midi;
      for (; next < strokes.size() && strokes[next].sample < start + frames; ++next) {
        midi.push_back({strokes[next].sample, {0x90, std::uint8_t(strokes[next].note), 64}, 3});
        midi.push_back({strokes[next].sample, {0x80, std::uint8_t(strokes[next].note), 0}, 3});
      }
      cycle(frames, midi);
    }
    out.resize(count);
  }
};

std::size_t firstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Whatever the period, the samples are the offline render's, with and
// without strokes: notes on steps, between them, on a step's own stroke, on a
// disabled track, note-offs and notes that strike nothing.
TEST(LiveRenderer, SamplesAreTheOfflineRendersForTheSameStrokes) {
  const std::vector<Played> strokes = {
      {0, 38},     {1000, 42},  {5291, 36},  {5291, 38}, {7777, 60},
      {21167, 36}, {30001, 42}, {44099, 38}, {44100, 39}, {70000, 36}};
  const std::uint64_t count = 4 * kBlockSamples * 10;
  for (const bool disabledSnare : {false, true}) {
    for (const std::vector<Played>& played : {std::vector<Played>{}, strokes}) {
      const std::vector<std::vector<std::uint32_t>> periodSets = {{64}, {256}, {1024}, {1, 4093, 17}};
      for (const auto& periods : periodSets) {
        SCOPED_TRACE(testing::Message() << "period " << periods[0] << ", " << played.size()
                                        << " strokes, snare " << (disabledSnare ? "off" : "on"));
        std::unique_ptr<Engine> start = startupEngine();
        start->master.enable[1] = disabledSnare ? 0 : 1;
        LiveRun live(*start);
        live.run(count, periods, played);
        const std::vector<std::int16_t> expected = offline(*start, count, played);
        EXPECT_EQ(firstDifference(live.out, expected), count);
      }
    }
  }
  // The strokes change the sound, the note-off and note 60 do not.
  std::unique_ptr<Engine> a = startupEngine(), b = startupEngine();
  EXPECT_NE(offline(*a, 20000, {{1000, 42}}), offline(*b, 20000));
  a = startupEngine();
  b = startupEngine();
  EXPECT_EQ(offline(*a, 20000, {{1000, 60}}), offline(*b, 20000));
}

// A change published is heard from the next cycle on, not before; an
// unchanged record set published again changes nothing.
TEST(LiveRenderer, ChangesAreTakenAtTheNextCycle) {
  std::unique_ptr<Engine> start = startupEngine();
  LiveRun live(*start);
  live.run(3000, {1000}, {{2990, 36}});
  Engine window = *start;
  live.renderer.publish(window);  // the same records: nothing new
  live.cycle(1000);
  window.master.volume = 0.5f;
  live.renderer.publish(window);
  live.cycle(1000);
  EXPECT_EQ(live.renderer.engine().master.volume, 0.5f);
  // Until the change, the straight render; from the cycle's first sample, half as loud.
  std::unique_ptr<Engine> reference = startupEngine();
  const std::vector<std::int16_t> straight = offline(*reference, 5000, {{2990, 36}});
  ASSERT_NE(straight[4000], 0) << "the fixture sounds where the change comes";
  EXPECT_EQ(firstDifference(live.out, straight), 4000u) << "changed before or after its cycle";
}

// Stopped, the engine stands: Play carries on from the very sample where
// the sound stopped, the clock with Stop there, then Song Position and
// Continue at the next step's first sample. A note struck while stopped
// sounds on a held clock.
TEST(LiveRenderer, StopAndPlayCarryOnFromTheSampleWhereTheSoundStopped) {
  std::unique_ptr<Engine> start = startupEngine();
  LiveRun live(*start);
  live.run(23000, {500});
  live.renderer.order({LiveCommand::kStop, 0});
  live.run(23000 + 10000, {500});
  live.renderer.order({LiveCommand::kPlay, 0});
  live.run(23000 + 10000 + 40000, {500});
  std::unique_ptr<Engine> reference = startupEngine();
  const std::vector<std::int16_t> straight = offline(*reference, 63000);
  const std::uint64_t stopped = 23000;  // the orders are taken at a cycle's start
  for (std::uint64_t i = 0; i < stopped; ++i) ASSERT_EQ(live.out[i], straight[i]) << i;
  for (std::uint64_t i = stopped; i < stopped + 10000; ++i) ASSERT_EQ(live.out[i], 0) << i;
  for (std::uint64_t i = stopped + 10000; i < live.out.size(); ++i)
    ASSERT_EQ(live.out[i], straight[i - 10000]) << i;

  std::vector<std::uint8_t> statuses;
  std::uint64_t stopAt = 0, positionAt = 0;
  int position = -1;
  for (const MidiClockEvent& e : live.clock) {
    if (e.bytes[0] != kMidiClock) statuses.push_back(e.bytes[0]);
    if (e.bytes[0] == kMidiStop) stopAt = e.sixths;
    if (e.bytes[0] == kMidiSongPosition) {
      positionAt = e.sixths;
      position = e.bytes[1] | (e.bytes[2] << 7);
    }
  }
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{kMidiStart, kMidiStop, kMidiSongPosition,
                                                 kMidiContinue}));
  EXPECT_EQ(stopAt, 6 * stopped);
  // 125 bpm: steps of 5 292 samples, step 1 beginning at sample 5 291; the
  // stop falls in step 4 (from 21 167), so the next is step 5, at 26 459, heard 10 000 later.
  EXPECT_EQ(position, 5);
  EXPECT_EQ(positionAt, 6 * (26459u + 10000u));
}

TEST(LiveRenderer, ANoteStruckWhileStoppedSoundsOnAHeldClock) {
  std::unique_ptr<Engine> start = startupEngine();
  LiveRun live(*start);
  live.run(1000, {500});
  live.renderer.order({LiveCommand::kStop, 0});
  live.run(60000, {500}, {{2000, 36}});
  EXPECT_EQ(live.renderer.engine().running.currentStep, 0) << "the step clock holds";
  std::size_t sounding = 0;
  for (std::size_t i = 2000; i < 60000; ++i) sounding += live.out[i] != 0;
  EXPECT_GT(sounding, 1000u) << "the bass drum sounds";
  for (std::size_t i = 1000; i < 2000; ++i) ASSERT_EQ(live.out[i], 0);
}

// Opened stopped (the window's transport stood), Play starts the engine from
// where it stands, Start with its first sample.
TEST(LiveRenderer, OpenedStoppedPlayStartsFromTheEnginesState) {
  std::unique_ptr<Engine> start = startupEngine();
  LiveRun live(*start, false);
  live.run(3072, {1024});
  live.renderer.order({LiveCommand::kPlay, 0});
  live.run(3072 + 30000, {1024});
  std::unique_ptr<Engine> reference = startupEngine();
  const std::vector<std::int16_t> straight = offline(*reference, 30000);
  for (std::size_t i = 0; i < 3072; ++i) ASSERT_EQ(live.out[i], 0) << i;
  for (std::size_t i = 0; i < 30000; ++i) ASSERT_EQ(live.out[3072 + i], straight[i]) << i;
  ASSERT_GE(live.clock.size(), 3u);
  EXPECT_EQ(live.clock[0].bytes[0], kMidiStart);
  EXPECT_EQ(live.clock[0].sixths, 6 * 3072u);
  EXPECT_EQ(live.clock[1].sixths, 6 * 3072u);
  EXPECT_EQ(live.clock[2].sixths, 6 * 3072u - 6 + 5292);
}

// A controller's moves decided on the render thread land at their samples,
// whatever the period, as the render tool's block render follows the same
// messages by the same map; and the window's records published before it has
// taken a move do not undo it.
TEST(LiveRenderer, ControllerMovesAreTheBlockRendersAtTheirSamples) {
  const MidiMap map = [] {
    MidiMap m;
    std::string error;
    EXPECT_TRUE(parseMidiMap("vimbrel-midi-map 1\nmasterVolume cc 7 1\nbdPitchA cc14 2 1\n"
                             "bdAmpDecay nrpn 5 1\nseq0-02 note 60 1\n",
                             &m, &error))
        << error;
    return m;
  }();
  const std::vector<MidiInEvent> moves = {
      {0, {0xB0, 7, 127}, 3},      {0, {0xB0, 2, 0}, 3},        {0, {0xB0, 99, 0}, 3},
      {0, {0xB0, 98, 5}, 3},       {0, {0xB0, 6, 2}, 3},        {2000, {0x99, 36, 100}, 3},
      {3001, {0xB0, 7, 80}, 3},    {5000, {0xB0, 2, 100}, 3},   {5000, {0xB0, 34, 3}, 3},
      {5291, {0x90, 60, 1}, 3},    {9000, {0xB0, 6, 30}, 3},    {9001, {0xB0, 38, 77}, 3},
      {10583, {0xB0, 7, 127}, 3},  {10583, {0x99, 36, 100}, 3}, {20000, {0xB0, 2, 3}, 3},
  };
  const std::uint64_t count = 12 * kBlockSamples;
  // The render tool's path, block by block.
  std::unique_ptr<Engine> start = startupEngine();
  std::vector<std::int16_t> expected;
  {
    std::unique_ptr<Engine> engine = startupEngine();
    MidiResponder responder;
    responder.setMap(map);
    responder.resetPickups(paramRecords(*engine));
    std::size_t next = 0;
    for (std::uint64_t at = 0; at < count; at += kBlockSamples) {
      std::vector<TimedMidi> block;
      for (; next < moves.size() && moves[next].sample < at + kBlockSamples; ++next) {
        const MidiInEvent& e = moves[next];
        block.push_back({e.sample - at, {e.bytes[0], e.bytes[1], e.bytes[2]},
                         struckTrack(e.bytes, 3)});
      }
      std::int16_t samples[kBlockSamples];
      renderNextBlock(*engine, samples, block.data(), block.size(), responder);
      expected.insert(expected.end(), samples, samples + kBlockSamples);
    }
    EXPECT_EQ(engine->sequence.steps[2][0], 1);
    EXPECT_NE(engine->bassDrum.ampDecay, start->bassDrum.ampDecay);
  }
  for (const std::vector<std::uint32_t>& periods :
       std::vector<std::vector<std::uint32_t>>{{64}, {256}, {1024}, {1, 4093, 17}}) {
    SCOPED_TRACE(testing::Message() << "period " << periods[0]);
    Engine window = *start;
    MidiControl control(window);
    ASSERT_TRUE(control.loadText(midiMapText(map), nullptr));
    LiveRun live(window);
    live.renderer.setMidi(&control.link());
    std::size_t p = 0, next = 0;
    while (live.out.size() < count) {
      const std::uint32_t frames = periods[p++ % periods.size()];
      std::vector<MidiInEvent> midi;
      for (; next < moves.size() && moves[next].sample < live.out.size() + frames; ++next)
        midi.push_back(moves[next]);
      // The window publishes its records every other cycle, taking the
      // reports only now and then: its older records never undo a move.
      if (p % 2 == 0) live.renderer.publish(window);
      if (p % 5 == 0) {
        MidiReport r;
        while (control.poll(&r)) {
        }
      }
      live.cycle(frames, midi);
    }
    live.out.resize(count);
    EXPECT_EQ(firstDifference(live.out, expected), count);
    MidiReport r;
    while (control.poll(&r)) {
    }
    EXPECT_EQ(window.master.volume, 1.0f);
    EXPECT_EQ(window.bassDrum.ampDecay, live.renderer.engine().bassDrum.ampDecay);
    EXPECT_EQ(window.sequence.steps[2][0], 1);
  }
  // The moves are heard.
  std::unique_ptr<Engine> unmoved = startupEngine();
  EXPECT_EQ(firstDifference(offline(*unmoved, count, {{2000, 36}, {10583, 36}}), expected), 3001u);
}

namespace {
// Leads nothing: only there, so that the program's own clock does not lead.
struct IdleSteering final : LiveSteering {
  std::uint64_t steer(Engine&, const LiveCycle&) override { return kNoStop; }
};
}  // namespace

// A controller's Stop, Play and Play from the top land at their samples while
// the program's own clock leads, whatever the period: as the same commands
// ordered at cycles that begin there; the reports say they were done. While
// another clock leads they are left to the main loop and the sound plays on.
TEST(LiveRenderer, ControllerTransportLandsAtItsSampleWhileTheOwnClockLeads) {
  MidiMap map;
  ASSERT_TRUE(parseMidiMap("vimbrel-midi-map 1\nplay cc 20 1\nstop note 100 2\ntop note 101 2\n"
                           "masterVolume cc 7 1\n",
                           &map, nullptr));
  const std::vector<MidiInEvent> presses = {
      {0, {0xB0, 7, 127}, 3},     {7000, {0x91, 100, 90}, 3}, {9000, {0x99, 36, 100}, 3},
      {12000, {0xB0, 20, 127}, 3}, {12500, {0xB0, 20, 0}, 3},  {14000, {0xB0, 7, 70}, 3},
      {20000, {0x91, 101, 90}, 3}, {21000, {0x99, 38, 100}, 3},
  };
  const std::uint64_t count = 12 * kBlockSamples;
  std::unique_ptr<Engine> start = startupEngine();
  for (int step = 0; step < kSteps; ++step) start->sequence.steps[step][0] = 1;
  // The same commands as orders, each at the start of a cycle at its sample.
  std::vector<std::int16_t> expected;
  {
    Engine window = *start;
    LiveRun live(window);
    const auto to = [&](std::uint64_t end, const std::vector<MidiInEvent>& midi = {}) {
      live.renderer.publish(window);
      live.cycle(std::uint32_t(end - live.out.size()), midi);
    };
    to(7000);
    live.renderer.order({LiveCommand::kStop, 0});
    to(12000, {{9000, {0x99, 36, 100}, 3}});
    live.renderer.order({LiveCommand::kPlay, 0});
    to(14000);
    window.master.volume = float(70.0 / 127.0);
    to(20000);
    live.renderer.order({LiveCommand::kPlayFromTop, 0});
    to(count, {{21000, {0x99, 38, 100}, 3}});
    expected = live.out;
  }
  const auto perform = [&](const std::vector<std::uint32_t>& periods, LiveSteering* steering,
                           std::vector<MidiReport>* reports) {
    Engine window = *start;
    MidiControl control(window);
    EXPECT_TRUE(control.loadText(midiMapText(map), nullptr));
    LiveRun live(window);
    live.renderer.setMidi(&control.link());
    live.renderer.setSteering(steering);
    std::size_t p = 0, next = 0;
    while (live.out.size() < count) {
      const std::uint32_t frames = periods[p++ % periods.size()];
      std::vector<MidiInEvent> midi;
      for (; next < presses.size() && presses[next].sample < live.out.size() + frames; ++next)
        midi.push_back(presses[next]);
      if (p % 2 == 0) live.renderer.publish(window);
      MidiReport r;
      while (control.poll(&r))
        if (r.kind == MidiReport::Kind::Transport) reports->push_back(r);
      live.cycle(frames, midi);
    }
    MidiReport r;
    while (control.poll(&r))
      if (r.kind == MidiReport::Kind::Transport) reports->push_back(r);
    live.out.resize(count);
    return live.out;
  };
  for (const std::vector<std::uint32_t>& periods :
       std::vector<std::vector<std::uint32_t>>{{64}, {256}, {1024}, {1, 4093, 17}}) {
    SCOPED_TRACE(testing::Message() << "period " << periods[0]);
    std::vector<MidiReport> reports;
    EXPECT_EQ(firstDifference(perform(periods, nullptr, &reports), expected), count);
    ASSERT_EQ(reports.size(), 3u);
    const MidiTarget::Kind kinds[] = {MidiTarget::Kind::Stop, MidiTarget::Kind::Play,
                                      MidiTarget::Kind::PlayFromTop};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(reports[i].target.kind, kinds[i]);
      EXPECT_TRUE(reports[i].done);
      EXPECT_EQ(reports[i].stamp, 0u) << "no order came from the main loop";
    }
  }
  // Another clock leads: the presses go to the main loop, the sound plays on.
  IdleSteering steering;
  std::vector<MidiReport> reports;
  const std::vector<std::int16_t> led = perform({256}, &steering, &reports);
  ASSERT_EQ(reports.size(), 3u);
  for (const MidiReport& r : reports) EXPECT_FALSE(r.done);
  Engine window = *start;
  LiveRun straight(window);
  straight.cycle(14000, {{9000, {0x99, 36, 100}, 3}});
  window.master.volume = float(70.0 / 127.0);
  straight.renderer.publish(window);
  straight.cycle(std::uint32_t(count - 14000), {{21000, {0x99, 38, 100}, 3}});
  EXPECT_EQ(firstDifference(led, straight.out), count);
  std::size_t loud = 0;
  for (std::size_t i = 5291; i < 7000; ++i) loud += straight.out[i] != 0;
  EXPECT_GT(loud, 1000u) << "the pattern sounds before the stop";
  EXPECT_EQ(firstDifference(expected, straight.out), 7000u);
}
