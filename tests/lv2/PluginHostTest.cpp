// The plug-in in a host of our own on liblilv: the render tool's samples at
// 44 100 Hz, its steps on the host's beats at other rates, the transport, two
// instances side by side, and its state as the .seq text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/DrumVoice.h"
#include "engine/EngineState.h"
#include "engine/SampleEngine.h"
#include "lv2/PortTable.h"
#include "lv2/Protocol.h"
#include "midi/MidiResponder.h"
#include "output/BlockRenderer.h"
#include "seqfile/SequenceFile.h"
#include "tests/common/ScratchFolder.h"
#include "tests/lv2/TestHost.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

constexpr double kRate = 44100;

// No host time; a roll from 0 reported once; reported at every cycle's start;
// reported at every cycle's start with the beat rounded down to a tick of
// 1/1920 beat, as Ardour reports it.
enum class Time { None, RollOnce, RollEveryCycle, RollEveryCycleInTicks };

// The busy state as a .seq file keeps it: its values to six decimals.
std::unique_ptr<Engine> busyEngine() {
  auto engine = startupEngine();
  applyBusyState(*engine);
  engine->master.bpm = 125.0f;  // the host's tempo below, so that the steps agree
  const std::string text = sequenceFileText(*engine);
  auto kept = startupEngine();
  EXPECT_TRUE(readSequenceText(*kept, text.data(), text.size()));
  return kept;
}

std::string writeSeq(const ScratchFolder& folder, const Engine& engine, const char* name) {
  const std::string path = folder.file(name);
  const std::string text = sequenceFileText(engine);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Runs `samples` frames in cycles of `cycle`, with the host's time as `time` says.
std::vector<float> play(TestInstance& plugin, std::size_t samples, std::uint32_t cycle, Time time,
                        double tempo = 125) {
  std::vector<float> out;
  double beats = 0;
  const double beatsPerFrame = tempo / 60.0 / kRate;
  for (std::size_t done = 0; done < samples; done += cycle) {
    if (time == Time::RollEveryCycleInTicks)
      plugin.report({0, 1.0, std::floor(beats * 1920) / 1920, tempo});
    else if (time == Time::RollEveryCycle || (time == Time::RollOnce && done == 0))
      plugin.report({0, 1.0, beats, tempo});
    plugin.run(std::uint32_t(std::min<std::size_t>(cycle, samples - done)), &out);
    beats += cycle * beatsPerFrame;
  }
  return out;
}

// The first sample at which a and b differ, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return long(i);
  return a.size() == b.size() ? -1 : long(n);
}

// Frames where a loud sound starts after a second of silence or less: the
// first loud frame once 1000 quiet frames have gone by, so that the faint
// ringing of a rate converter ahead of the sound does not count.
std::vector<long> onsets(const std::vector<float>& out, std::size_t end) {
  std::vector<long> found;
  long quiet = 0;
  bool armed = false;
  for (std::size_t i = 0; i < end && i < out.size(); ++i) {
    const float level = std::fabs(out[i]);
    quiet = level < 0.01f ? quiet + 1 : 0;
    if (quiet > 1000) armed = true;
    if (armed && level >= 0.3f) {
      found.push_back(long(i));
      armed = false;
    }
  }
  return found;
}

// The noise voice alone, on every beat: sharp onsets that die away within a beat.
std::unique_ptr<Engine> beatEngine() {
  auto engine = startupEngine();
  for (int s = 0; s < kSteps; ++s) {
    engine->sequence.steps[s][0] = 0;
    engine->sequence.steps[s][2] = s % 4 == 0 ? 1 : 0;
  }
  return engine;
}

}  // namespace

TEST(PluginHost, PlaysTheRenderToolsSamplesAt44100) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  const auto startup = startupEngine();
  const std::string busyPath = writeSeq(folder, *busy, "busy.seq");
  const std::string startupPath = writeSeq(folder, *startup, "startup.seq");
  // Past the end of the first cycle of the pattern, where step 0 first fires.
  constexpr std::size_t kSamples = 32 * 5292 + 30000;
  // Without host time the plug-in plays what a plain render plays; rolled by
  // a host from the top, what the render from the top plays.
  const struct {
    const char* what;
    const Engine* state;
    const std::string* path;
    Time time;
    std::uint32_t cycle;
  } cases[] = {
      {"start-up, no host time", startup.get(), &startupPath, Time::None, 512},
      {"busy, no host time", busy.get(), &busyPath, Time::None, 997},
      {"start-up, rolling from 0 at 125 bpm", startup.get(), &startupPath, Time::RollOnce, 256},
      {"busy, rolling, position every cycle", busy.get(), &busyPath, Time::RollEveryCycle, 1024},
      {"busy, rolling, odd cycles", busy.get(), &busyPath, Time::RollEveryCycle, 4097},
      {"busy, rolling, beats in ticks", busy.get(), &busyPath, Time::RollEveryCycleInTicks, 1024},
      {"busy, rolling, beats in ticks, odd cycles", busy.get(), &busyPath,
       Time::RollEveryCycleInTicks, 333},
  };
  TestWorld world;
  ASSERT_NE(world.plugin(), nullptr);
  for (const auto& c : cases) {
    const std::vector<float> expected = renderTool(*c.path, kSamples, c.time != Time::None);
    ASSERT_EQ(expected.size(), kSamples);
    TestInstance plugin(world, kRate);
    ASSERT_TRUE(plugin.ok());
    plugin.setControls(*c.state);
    const std::vector<float> out = play(plugin, kSamples, c.cycle, c.time);
    EXPECT_EQ(firstDifference(out, expected), -1) << c.what;
  }
}

TEST(PluginHost, TwoInstancesPlayTheirOwnStatesSideBySide) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  const std::string busyPath = writeSeq(folder, *busy, "busy.seq");
  constexpr std::size_t kSamples = 100000;
  TestWorld world;
  TestInstance a(world, kRate), b(world, kRate);
  ASSERT_TRUE(a.ok() && b.ok());
  b.setControls(*busy);
  std::vector<float> outA, outB;
  for (std::size_t done = 0; done < kSamples; done += 500) {
    a.run(500, &outA);
    b.run(500, &outB);
  }
  EXPECT_EQ(firstDifference(outA, renderTool("", kSamples)), -1);
  EXPECT_EQ(firstDifference(outB, renderTool(busyPath, kSamples)), -1);
}

TEST(PluginHost, PortChangesLandAtTheNextCycle) {
  // The volume, a cell and a decay moved before the cycle that starts at
  // frame 1024, while a stroke rings: the engine takes them there, its
  // voices' rates with them, and its blocks go on from where they were.
  TestWorld world;
  TestInstance plugin(world, kRate);
  std::vector<float> out;
  plugin.midi(100, 0x99, 36, 100);
  plugin.midi(300, 0x90, 38, 100);
  plugin.run(512, &out);
  plugin.run(512, &out);
  plugin.control("masterVolume") = 0.25f;
  plugin.control("seq1_01") = 1.0f;
  plugin.control("bdAmpDecay") = 0.5f;
  while (out.size() < 4 * kBlockSamples) plugin.run(512, &out);

  auto engine = startupEngine();
  std::vector<float> expected;
  for (std::uint32_t i = 0; i < 4 * kBlockSamples; ++i) {
    if (i % kBlockSamples == 0) refreshVoiceRates(*engine);
    if (i == 100) strikeTrack(*engine, 0);
    if (i == 300) strikeTrack(*engine, 1);
    if (i == 1024) {
      engine->master.volume = 0.25f;
      engine->sequence.steps[1][1] = 1;
      engine->bassDrum.ampDecay = 0.5f;
      refreshVoiceRates(*engine);
    }
    const std::int16_t v = convertSample(renderSample(*engine), engine->master.volume);
    expected.push_back(float(v / 32768.0));
  }
  out.resize(expected.size());
  EXPECT_EQ(firstDifference(out, expected), -1);
  ASSERT_NE(expected[1024], 0.0f) << "the change comes while the stroke sounds";
}

// Notes on the atom input at frames within run() strike as the render
// tool's notes at the same samples: 36, 38 and 42 on any channel, a
// velocity of 0 and other notes nothing, in cycles of every length.
TEST(PluginHost, MidiNotesStrikeAtTheirFrames) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  const std::string busyPath = writeSeq(folder, *busy, "busy.seq");
  constexpr std::size_t kSamples = 120000;
  struct Note {
    std::uint64_t sample;
    std::uint8_t status, note, velocity;
  };
  const std::vector<Note> notes = {{0, 0x90, 36, 1},      {777, 0x99, 42, 127}, {5291, 0x9F, 38, 64},
                                   {9000, 0x90, 38, 0},   {9001, 0x80, 36, 0},  {12345, 0x99, 60, 90},
                                   {44100, 0x91, 42, 5},  {44101, 0x91, 36, 5}, {99999, 0x99, 38, 100}};
  std::vector<Stroke> strokes;
  for (const Note& n : notes) {
    const std::uint8_t bytes[3] = {n.status, n.note, n.velocity};
    const int track = struckTrack(bytes, 3);
    if (track >= 0) strokes.push_back({n.sample, track});
  }
  ASSERT_EQ(strokes.size(), 6u);
  auto engine = busyEngine();
  std::vector<float> expected;
  std::int16_t block[kBlockSamples];
  std::size_t next = 0;
  for (std::uint64_t at = 0; at < kSamples; at += kBlockSamples) {
    std::vector<Stroke> inBlock;
    for (; next < strokes.size() && strokes[next].sample < at + kBlockSamples; ++next)
      inBlock.push_back({strokes[next].sample - at, strokes[next].track});
    renderNextBlock(*engine, block, inBlock.data(), inBlock.size());
    for (std::int16_t v : block) expected.push_back(float(v / 32768.0));
  }
  expected.resize(kSamples);
  EXPECT_NE(firstDifference(expected, renderTool(busyPath, kSamples)), -1) << "the notes sound";
  TestWorld world;
  for (const std::uint32_t cycle : {64u, 1000u, 4096u}) {
    TestInstance plugin(world, kRate);
    ASSERT_TRUE(plugin.ok());
    plugin.setControls(*busy);
    std::vector<float> out;
    std::size_t n = 0;
    while (out.size() < kSamples) {
      for (; n < notes.size() && notes[n].sample < out.size() + cycle; ++n)
        plugin.midi(std::uint32_t(notes[n].sample - out.size()), notes[n].status, notes[n].note,
                    notes[n].velocity);
      plugin.run(cycle, &out);
    }
    out.resize(kSamples);
    EXPECT_EQ(firstDifference(out, expected), -1) << cycle << "-frame cycles";
  }
}

TEST(PluginHost, StepsFallOnTheHostsBeatsAtOtherRates) {
  // A host that sends only its frames plays at the plug-in's own 125 bpm; a
  // tempo that changes between beats makes the step then running end on the
  // new tempo's grid.
  const struct {
    double rate;
    double tempo;
    double startBeat;
    bool framesOnly;
    double newTempo;  // from the cycle in which the fourth beat ends, when not 0
  } cases[] = {{48000, 125, 0, false, 0},   {48000, 100, 9.5, false, 0},
               {96000, 140, 2, false, 0},   {22050, 125, 0, false, 0},
               {48000, 125, 3.25, true, 0}, {48000, 125, 0, false, 90.5},
               {44100, 140, 1, false, 97}};
  TestWorld world;
  for (const auto& c : cases) {
    TestInstance plugin(world, c.rate);
    ASSERT_TRUE(plugin.ok()) << c.rate;
    plugin.setControls(*beatEngine());
    std::vector<float> out;
    plugin.report({0, 1.0, c.startBeat, c.tempo, 4, c.framesOnly ? c.rate : 0});
    // Where the host's tempo changed: the frame, and the beat there.
    double changeFrame = 1e300, changeBeat = 0;
    const double oldFramesPerBeat = c.rate * 60 / c.tempo;
    while (out.size() < std::size_t(9 * oldFramesPerBeat)) {
      if (c.newTempo != 0 && changeFrame > 1e299 && out.size() > 3.6 * oldFramesPerBeat) {
        changeFrame = double(out.size());
        changeBeat = c.startBeat + changeFrame / oldFramesPerBeat;
        plugin.report({0, 1.0, changeBeat, c.newTempo});
      }
      plugin.run(1000, &out);
    }
    const auto frameOfBeat = [&](double beat) {
      if (beat <= changeBeat || changeFrame > 1e299) return (beat - c.startBeat) * oldFramesPerBeat;
      return changeFrame + (beat - changeBeat) * c.rate * 60 / c.newTempo;
    };
    const std::size_t end = out.size() - 2000;
    const std::vector<long> found = onsets(out, end);
    // Every whole beat after the start, where the host has it.
    std::vector<double> beats;
    for (double beat = std::floor(c.startBeat) + 1; frameOfBeat(beat) < end; ++beat)
      beats.push_back(frameOfBeat(beat));
    ASSERT_EQ(found.size(), beats.size()) << c.rate << " Hz, " << c.tempo << " bpm "
                                          << ::testing::PrintToString(found) << " of "
                                          << ::testing::PrintToString(beats);
    // The program's steps begin a sample before their time (its first step
    // ends after 5 291 samples); and the loud frame may be one of the next
    // two, as the noise's phase falls (a start on a step's first frame fires
    // that step, which moves the phase).
    const double tolerance = 4.0 * c.rate / 44100 + 1;
    for (std::size_t i = 0; i < beats.size(); ++i)
      EXPECT_NEAR(double(found[i]), beats[i], tolerance)
          << c.rate << " Hz, " << c.tempo << " bpm from beat " << c.startBeat << ", beat " << i;
  }
}

TEST(PluginHost, AfterATempoChangeEachStepBeginsOnTheHostsLine) {
  // At the plug-in's own rate a host frame is an engine sample, so the first
  // sounding frame of each beat's stroke is the first frame at or after the
  // host's beat, before the change and after it.
  const struct {
    double tempo, newTempo;
  } cases[] = {{140, 97}, {125, 90.5}, {100, 133}};
  TestWorld world;
  for (const auto& c : cases) {
    TestInstance plugin(world, kRate);
    ASSERT_TRUE(plugin.ok());
    plugin.setControls(*beatEngine());
    std::vector<float> out;
    plugin.report({0, 1.0, 1, c.tempo});
    const double oldFramesPerBeat = kRate * 60 / c.tempo;
    while (out.size() < std::size_t(3.6 * oldFramesPerBeat)) plugin.run(1000, &out);
    const double changeFrame = double(out.size());
    const double changeBeat = 1 + changeFrame / oldFramesPerBeat;
    plugin.report({0, 1.0, changeBeat, c.newTempo});
    while (out.size() < std::size_t(9 * oldFramesPerBeat)) plugin.run(1000, &out);
    std::vector<long> want, got;
    for (double beat = 2; beat < changeBeat + 3; ++beat) {
      const double frame = beat <= changeBeat ? (beat - 1) * oldFramesPerBeat
                                              : changeFrame + (beat - changeBeat) * kRate * 60 / c.newTempo;
      want.push_back(long(std::ceil(frame - 1e-6)));
    }
    // A stroke's first frame: the first sounding one after 2 000 silent ones.
    std::size_t silent = 0;
    for (std::size_t i = 0; i < out.size() && got.size() < want.size(); ++i) {
      if (out[i] != 0.0f && silent >= 2000) got.push_back(long(i));
      silent = out[i] == 0.0f ? silent + 1 : 0;
    }
    EXPECT_EQ(got, want) << c.tempo << " to " << c.newTempo << " bpm";
  }
}

TEST(PluginHost, TheTransportStopsAndMovesThePattern) {
  // Rolls two beats, stops for two seconds, then rolls again from beat 6.5.
  constexpr double kTempo = 120;
  const double framesPerBeat = kRate * 60 / kTempo;
  TestWorld world;
  TestInstance plugin(world, kRate);
  plugin.setControls(*beatEngine());
  std::vector<float> out;
  plugin.report({0, 1.0, 0, kTempo});
  while (out.size() < std::size_t(2.5 * framesPerBeat)) plugin.run(441, &out);
  const std::size_t stoppedAt = out.size();
  plugin.report({0, 0.0, 2.5, kTempo});
  while (out.size() < stoppedAt + 2 * std::size_t(kRate)) plugin.run(441, &out);
  const std::size_t rolledAt = out.size();
  plugin.report({0, 1.0, 6.5, kTempo});
  while (out.size() < rolledAt + 3 * std::size_t(framesPerBeat)) plugin.run(441, &out);

  const std::vector<long> found = onsets(out, out.size());
  const std::vector<double> expected = {framesPerBeat, 2 * framesPerBeat,
                                        rolledAt + 0.5 * framesPerBeat,
                                        rolledAt + 1.5 * framesPerBeat, rolledAt + 2.5 * framesPerBeat};
  ASSERT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(double(found[i]), expected[i], 1.0) << i;
  // While stopped the sound dies away and nothing new begins.
  float loudest = 0;
  for (std::size_t i = stoppedAt + std::size_t(kRate); i < rolledAt; ++i)
    loudest = std::max(loudest, std::fabs(out[i]));
  EXPECT_LT(loudest, 1e-4f);
}

TEST(PluginHost, StateIsTheSeqTextByteForByte) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  busy->master.bpm = 120.3f;  // a value no control makes, which the text keeps
  const std::string path = writeSeq(folder, *busy, "busy.seq");
  // What the program's Save writes for that state: the render tool's resave.
  const std::string resaved = folder.file("resaved.seq");
  ASSERT_EQ(std::system(("'" VIMBREL_RENDER_PATH "' --resave='" + resaved + "' '" + path + "'").c_str()), 0);
  std::string programText;
  {
    std::FILE* f = std::fopen(resaved.c_str(), "rb");
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) programText.append(chunk, n);
    std::fclose(f);
  }
  TestWorld world;
  TestInstance plugin(world, kRate);
  std::vector<float> out;
  EXPECT_EQ(plugin.saveText(), sequenceFileText(*startupEngine())) << "the start-up state";
  plugin.restoreText(programText);
  EXPECT_EQ(plugin.saveText(), programText) << "straight after the restore";
  plugin.run(3000, &out);
  EXPECT_EQ(plugin.saveText(), programText) << "once it plays";
  // The panel hears of every restored value.
  Engine& e = *busy;
  const ParamRecords records{&e.sequence, &e.master, &e.bassDrum, &e.snareDrum, &e.delay};
  ASSERT_EQ(plugin.lastValues().size(), kControlPortCount);
  for (std::size_t i = 0; i < kControlPortCount; ++i)
    EXPECT_EQ(plugin.lastValues()[i], readField(controlPorts()[i].field, records)) << controlPorts()[i].name;

  // A session saved by lilv and restored into another instance, whose ports
  // had been moved: the session's port values are the host's, which never
  // heard of the restore, and must not undo it.
  const std::string session = plugin.saveSession();
  TestInstance other(world, kRate);
  other.control("masterVolume") = 0.3f;
  other.control("seq0_00") = 0.0f;
  other.run(3000, &out);
  other.restoreSession(session);
  EXPECT_EQ(other.saveText(), programText) << session;
  other.run(3000, &out);
  EXPECT_EQ(other.saveText(), programText) << "once it plays";
}

namespace {

// The first frame from `from` on that is loud, or -1.
long firstLoud(const std::vector<float>& out, std::size_t from) {
  for (std::size_t i = from; i < out.size(); ++i)
    if (std::fabs(out[i]) >= 0.3f) return long(i);
  return -1;
}

// The host's transport moved at `frame` (from the start) to `beats`, rolling
// at 125 bpm, or stopped there.
struct Move {
  std::size_t frame;
  double beats;
  bool rolling = true;
};

// Plays `samples` frames in cycles of 500, broken where the transport moves.
std::vector<float> playMoves(TestInstance& plugin, const std::vector<Move>& moves, std::size_t samples) {
  std::vector<float> out;
  std::size_t next = 0;
  while (out.size() < samples) {
    const std::size_t done = out.size();
    if (next < moves.size() && moves[next].frame == done) {
      plugin.report({0, moves[next].rolling ? 1.0 : 0.0, moves[next].beats, 125});
      ++next;
    }
    std::size_t end = std::min(samples, done + 500);
    if (next < moves.size() && moves[next].frame < end) end = moves[next].frame;
    plugin.run(std::uint32_t(end - done), &out);
  }
  return out;
}

}  // namespace

// Where the host starts or moves its transport: on a step's first frame that
// step sounds, as when the pattern reaches it; inside a step its hits are
// already past and the next step sounds on time; and a fresh instance rolled
// from the top plays what the render tool plays.
TEST(PluginHost, AMoveOntoAStepsFirstFrameSoundsThatStep) {
  constexpr std::size_t kStep = 5292;  // samples a step at 125 bpm
  ScratchFolder folder("vimbrel-lv2");
  const auto beats = beatEngine();  // a hit on every fourth step from step 0
  const std::string path = writeSeq(folder, *beats, "beats.seq");
  constexpr std::size_t kSamples = 12 * kStep;
  const std::vector<float> render = renderTool(path, kSamples);
  const std::vector<float> fromTop = renderTool(path, kSamples, true);
  ASSERT_EQ(render.size(), kSamples);
  ASSERT_EQ(fromTop.size(), kSamples);
  // A hit is loud this many frames after its step's first frame (the plain
  // render starts on step 0 without its hits, as the program does, so step 4
  // is the first).
  const long hitDelay = firstLoud(render, 0) - long(4 * kStep);
  EXPECT_NEAR(double(firstLoud(fromTop, 0)), double(hitDelay), 4.0) << "from the top, step 0 sounds";
  ASSERT_GE(hitDelay, 0);
  ASSERT_LT(hitDelay, long(kStep));

  const struct {
    const char* what;
    std::vector<Move> moves;
    long loudAt;  // the first loud frame expected from the last move on, or -1: the render's from the top
  } cases[] = {
      {"a fresh roll from 0 is the render from the top", {{0, 0}}, -1},
      {"stopped at 0 a while, then rolled from 0, sounds step 0", {{0, 0, false}, {3000, 0}},
       long(3000) + hitDelay},
      {"back to 0 inside step 2 sounds step 0 at once", {{0, 0}, {2 * kStep + 1000, 0}},
       long(2 * kStep + 1000) + hitDelay},
      {"back to bar 2's first frame sounds step 0 at once", {{0, 0}, {2 * kStep + 77, 8}},
       long(2 * kStep + 77) + hitDelay},
      {"a start on step 8's first frame sounds it", {{0, 2}}, hitDelay},
      {"a start on step 8's first frame after a stop sounds it", {{0, 0, false}, {4000, 2}},
       4000 + hitDelay},
      {"a start inside step 8 sounds step 12 on time", {{0, 2.125}},
       long(kStep * 7 / 2) + hitDelay},
  };
  TestWorld world;
  ASSERT_NE(world.plugin(), nullptr);
  for (const auto& c : cases) {
    TestInstance plugin(world, kRate);
    ASSERT_TRUE(plugin.ok());
    plugin.setControls(*beats);
    const std::vector<float> out = playMoves(plugin, c.moves, kSamples);
    if (c.loudAt < 0) {
      EXPECT_EQ(firstDifference(out, fromTop), -1) << c.what;
    } else {
      // The noise's phase, which the hits before and the held engine move,
      // may make the loud frame one of the next few.
      EXPECT_NEAR(double(firstLoud(out, c.moves.back().frame)), double(c.loudAt), 4.0) << c.what;
    }
  }
}

namespace {

bool allPlayable(const std::vector<float>& out) {
  for (const float v : out)
    if (!std::isfinite(v) || std::fabs(v) > 1.0f) return false;
  return true;
}

}  // namespace

// A value a host should never send is held to what the port can take: no
// number leaves the port's last value, one outside the range is taken at the
// range's end. Either way the plug-in plays and saves what that value plays.
TEST(PluginHost, HostileControlValuesAreHeldToThePortsRange) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* symbol;
    float sent;
    float heard;  // what a careful host would have sent instead
  } cases[] = {
      {"masterVolume", kNaN, 0.5f},  {"masterVolume", kInf, 1.0f},  {"masterVolume", -kInf, 0.0f},
      {"masterVolume", 7.0f, 1.0f},  {"feedback", kNaN, 0.5f},      {"feedback", kInf, 1.0f},
      {"feedback", 1e30f, 1.0f},     {"gain0", -kInf, 0.0f},        {"gain0", kNaN, 0.5f},
      {"bdPitchA", kInf, 1.0f},      {"bdReso", -3.0f, 0.0f},       {"delay", kNaN, 0.5f},
      {"seq0_01", kNaN, 0.0f},       {"seq0_01", kInf, 1.0f},       {"masterBpm", kNaN, 125.0f},
      {"masterBpm", kInf, 300.0f},   {"masterBpm", 0.0f, 1.0f},     {"masterBpm", -1e30f, 1.0f},
  };
  TestWorld world;
  ASSERT_NE(world.plugin(), nullptr);
  for (const auto& c : cases) {
    TestInstance hostile(world, kRate), careful(world, kRate);
    ASSERT_TRUE(hostile.ok() && careful.ok());
    for (TestInstance* p : {&hostile, &careful}) {
      p->setControls(*busyEngine());
      p->control("delay") = 0.5f;
      p->control("feedback") = 0.5f;
      p->control("gain0") = 0.5f;
      p->control("masterVolume") = 0.5f;
    }
    std::vector<float> outHostile, outCareful;
    hostile.run(3000, &outHostile);
    careful.run(3000, &outCareful);
    const float before = careful.control(c.symbol);
    hostile.control(c.symbol) = c.sent;
    careful.control(c.symbol) = std::isfinite(c.sent) ? c.heard : before;
    for (int cycle = 0; cycle < 60; ++cycle) {
      hostile.run(1024, &outHostile);
      careful.run(1024, &outCareful);
    }
    EXPECT_TRUE(allPlayable(outHostile)) << c.symbol << " = " << c.sent;
    EXPECT_EQ(firstDifference(outHostile, outCareful), -1) << c.symbol << " = " << c.sent;
    EXPECT_EQ(hostile.saveText(), careful.saveText()) << c.symbol << " = " << c.sent;
  }
}

// A time:Position no host sends is ignored or held to what can be played:
// never a step on every sample, never a crash, and a later roll from the top
// plays as the render from the top does. Events before or after the cycle
// are taken at its edges.
TEST(PluginHost, HostilePositionsAreHeldToWhatCanBePlayed) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  const std::string path = writeSeq(folder, *busy, "busy.seq");
  constexpr std::size_t kAfter = 3 * 5292 * 8;
  const std::vector<float> fromTop = renderTool(path, kAfter, true);
  ASSERT_EQ(fromTop.size(), kAfter);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::int64_t huge = std::int64_t(1) << 62;
  const struct {
    const char* what;
    RawPosition position;
  } cases[] = {
      {"speed 1e30", {0, 1e30, 125, 0, 0}},
      {"speed 1e-30", {0, 1e-30, 125, 0, 0}},
      {"tempo 1e30", {0, 1, 1e30, 0, 0}},
      {"tempo 1e-30", {0, 1, 1e-30, 0, 0}},
      {"tempo 0", {0, 1, 0, 0, 0}},
      {"speed and tempo NaN", {0, kNaN, kNaN, 0, 0}},
      {"bar 2^62", {0, 1, 125, huge, 0}},
      {"bar -2^62", {0, 1, 125, -huge, 0}},
      {"beat 1e300", {0, 1, 125, 0, 1e300}},
      {"beat inf", {0, 1, 125, 3, kInf}},
      {"1e30 beats a bar", {0, 1, 125, 5, 0, 1e30}},
      {"no beats a bar", {0, 1, 125, 5, 0, 0}},
      {"at frame -1", {-1, 1, 125, 1, 0}},
      {"at frame -4096", {-4096, 1, 125, 1, 0}},
      {"at frame 2^62", {huge, 1, 125, 1, 0}},
  };
  TestWorld world;
  ASSERT_NE(world.plugin(), nullptr);
  for (const auto& c : cases) {
    TestInstance plugin(world, kRate);
    ASSERT_TRUE(plugin.ok());
    plugin.setControls(*busy);
    std::vector<float> out;
    plugin.report({0, 1.0, 0, 125});
    plugin.run(4000, &out);
    plugin.reportRaw(c.position);
    const std::size_t litBefore = plugin.lit().size();
    for (int cycle = 0; cycle < 8; ++cycle) plugin.run(1024, &out);
    // At most 1000 beats a minute: a step every 661 frames at the most.
    EXPECT_LE(plugin.lit().size() - litBefore, 8 * 1024 / 661 + 2) << c.what;
    // Stopped, then rolled from the top: the hostile report is forgotten.
    plugin.report({0, 0.0, 0, 125});
    plugin.run(1000, &out);
    plugin.report({0, 1.0, 0, 125});
    const std::size_t rolled = out.size();
    while (out.size() < rolled + kAfter)
      plugin.run(std::uint32_t(std::min<std::size_t>(1024, rolled + kAfter - out.size())), &out);
    EXPECT_TRUE(allPlayable(out)) << c.what;
    const std::vector<float> after(out.begin() + long(rolled), out.end());
    EXPECT_EQ(firstDifference(after, fromTop), -1) << c.what;
  }
}

// At a host rate other than 44 100 Hz, in the shortest blocks, nothing is
// read or written past the host's last frame (the buffer ends at a page the
// test may not touch), and the frames are those of a roomy buffer.
TEST(PluginHost, ShortBlocksAtOtherRatesStayInsideTheHostsBuffer) {
  TestWorld world;
  for (const double rate : {48000.0, 96000.0, 22050.0}) {
    TestInstance guarded(world, rate), roomy(world, rate);
    ASSERT_TRUE(guarded.ok() && roomy.ok());
    guarded.setControls(*busyEngine());
    roomy.setControls(*busyEngine());
    std::vector<float> a, b;
    for (std::uint32_t i = 0; a.size() < 20000; ++i) {
      const std::uint32_t frames = 1 + i % 16;
      guarded.runAtGuardedPage(frames, &a);
      roomy.run(frames, &b);
    }
    EXPECT_EQ(firstDifference(a, b), -1) << rate;
  }
}

// A MIDI map in the plug-in's state: its controllers move their values at
// their frames, as the render tool's block render follows the same messages;
// the map is saved beside the .seq text, and a state without it follows none.
TEST(PluginHost, AMapInTheStateMovesValuesAtTheirFrames) {
  ScratchFolder folder("vimbrel-lv2");
  const auto busy = busyEngine();
  const std::string map =
      "vimbrel-midi-map 1\n# target  message  number  channel\nmasterVolume cc 7 1\n"
      "bdPitchA cc14 2 1\nfeedback nrpn 300 2\n";
  MidiMap parsed;
  std::string error;
  ASSERT_TRUE(parseMidiMap(map, &parsed, &error)) << error;
  constexpr std::size_t kSamples = 60000;
  struct Message {
    std::uint64_t sample;
    std::uint8_t bytes[3];
  };
  const std::vector<Message> messages = {
      {0, {0xB0, 7, 0}},       {1, {0xB0, 7, 127}},    {1, {0xB0, 2, 0}},
      {2, {0xB0, 2, 127}},     {2, {0xB1, 99, 2}},     {2, {0xB1, 98, 44}},
      {3, {0xB1, 6, 0}},       {4, {0xB1, 6, 127}},    {5291, {0x99, 36, 100}},
      {5300, {0xB0, 7, 70}},   {9001, {0xB0, 2, 30}},  {9001, {0xB0, 34, 99}},
      {20000, {0xB1, 6, 50}},  {20001, {0xB1, 38, 3}}, {44100, {0x99, 38, 100}},
      {44200, {0xB0, 7, 127}}};
  // The render tool's path.
  auto engine = busyEngine();
  MidiResponder responder;
  responder.setMap(parsed);
  responder.resetPickups(paramRecords(*engine));
  std::vector<float> expected;
  std::int16_t block[kBlockSamples];
  std::size_t next = 0;
  for (std::uint64_t at = 0; at < kSamples; at += kBlockSamples) {
    std::vector<TimedMidi> inBlock;
    for (; next < messages.size() && messages[next].sample < at + kBlockSamples; ++next) {
      const Message& m = messages[next];
      inBlock.push_back({m.sample - at, {m.bytes[0], m.bytes[1], m.bytes[2]},
                         struckTrack(m.bytes, 3)});
    }
    renderNextBlock(*engine, block, inBlock.data(), inBlock.size(), responder);
    for (std::int16_t v : block) expected.push_back(float(v / 32768.0));
  }
  expected.resize(kSamples);
  TestWorld world;
  for (const bool withMap : {true, false}) {
    for (const std::uint32_t cycle : {64u, 1000u, 4096u}) {
      TestInstance plugin(world, kRate);
      ASSERT_TRUE(plugin.ok());
      plugin.setControls(*busy);
      plugin.restoreText(sequenceFileText(*busy), withMap ? &map : nullptr);
      EXPECT_EQ(plugin.saveMapText(), withMap ? map : "");
      std::vector<float> out;
      std::size_t n = 0;
      while (out.size() < kSamples) {
        for (; n < messages.size() && messages[n].sample < out.size() + cycle; ++n)
          plugin.midi(std::uint32_t(messages[n].sample - out.size()), messages[n].bytes[0],
                      messages[n].bytes[1], messages[n].bytes[2]);
        plugin.run(cycle, &out);
      }
      out.resize(kSamples);
      if (withMap) {
        EXPECT_EQ(firstDifference(out, expected), -1) << cycle << "-frame cycles";
      } else {
        // The sweeps took the values to their tops before the first stroke.
        EXPECT_EQ(firstDifference(out, expected), 5291) << "without a map, nothing moves";
      }
    }
  }
  TestInstance plugin(world, kRate);
  plugin.restoreText(sequenceFileText(*busy), &map);
  const std::string bad = "vimbrel-midi-map 1\nnothing cc 1 1\n";
  plugin.restoreText(sequenceFileText(*busy), &bad);
  EXPECT_EQ(plugin.saveMapText(), "") << "a refused map is no map";
}
