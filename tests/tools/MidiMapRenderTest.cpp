// The render tool following a MIDI map: each controller's move at its very sample, with pickup,
// as the live path hears the same change made at that sample through the window's records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "output/LiveRenderer.h"
#include "tests/common/ScratchFolder.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/EngineReset.h"
#include "tests/support/MidiFileBuilder.h"
#include "tests/tools/ToolRun.h"

namespace {

std::vector<std::int16_t> rawSamples(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = std::int16_t(std::uint16_t(std::uint8_t(bytes[2 * i])) |
                          std::uint16_t(std::uint8_t(bytes[2 * i + 1])) << 8);
  return out;
}

std::size_t firstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// The render tool's samples for the state and the performance in the folder,
// with the given options; empty (and a failure) when it does not end well.
std::vector<std::int16_t> renderPerformance(const ScratchFolder& folder, const std::string& midi,
                                            const std::string& options) {
  const ToolRun run = runTool(quoted(folder.file("state.seq")) + " --midi-in " +
                                  quoted(folder.file(midi)) + " " + options + " -o -",
                              folder.file("render.raw"));
  EXPECT_EQ(run.status, 0) << run.stderrText;
  if (run.status != 0) return {};
  return rawSamples(fileText(folder.file("render.raw")));
}

// The live renderer, cycle by cycle, each cycle ending where the next change
// is made: the window's records (when given) published at each cycle's start.
struct LiveReference {
  LiveReference(const Engine& from, const Engine* window) : live(from, true), window(window) {}
  LiveRenderer live;
  const Engine* window;
  std::vector<std::int16_t> out;
  void renderTo(std::uint64_t end, const std::vector<MidiInEvent>& midi = {}) {
    LiveCycle cycle;
    cycle.firstSample = out.size();
    if (window != nullptr) live.publish(*window);
    live.cycleStarts(cycle);
    live.takeMidi(midi.data(), std::uint32_t(midi.size()));
    std::vector<float> samples(end - out.size());
    live.render(samples.data(), std::uint32_t(samples.size()));
    for (float v : samples) out.push_back(std::int16_t(v * 32768.0f));
  }
};

}  // namespace

TEST(MidiMapRender, ControllerMovesLandAtTheirSamplesWithPickup) {
  ScratchFolder folder;
  resetToStartupState();
  globalEngine.bassDrum.ampDecay = 0.75f;  // rings through every move below
  globalEngine.bassDrum.pitch[1] = 0.4f;
  globalEngine.delay.delay = 0.05f;
  ASSERT_TRUE(saveSequence(folder.file("state.seq")).saved);
  const auto start = std::make_unique<Engine>(globalEngine);
  writeText(folder.file("map.midimap"),
            "vimbrel-midi-map 1\n"
            "masterVolume cc 7 1\n"
            "bdCutoffA cc14 2 1\n"
            "bdPitchA cc 74 1\n"
            "feedback cc 10 1\n"
            "master1 note 50 1\n");
  // 22 050 ticks a quarter at 120 bpm: a tick is a sample.
  const std::vector<Event> events = {
      {0, {0xB0, 7, 127}},      // the volume caught where it stands, at 1
      {0, {0xB0, 2, 127}},      // the cutoff caught where it stands, at 1
      {0, {0xB0, 34, 127}},
      {0, {0xB0, 74, 0}},       // the pitch caught at 0
      {3000, {0xB0, 7, 64}},    // sample 3000: the volume to 64/127
      {1000, {0xB0, 10, 64}},   // 4000: the feedback, at 0, is not caught yet
      {3001, {0xB0, 2, 90}},    // 7001: the cutoff's MSB
      {0, {0xB0, 34, 17}},      // and its LSB
      {1999, {0x90, 50, 90}},   // 9000: the snare's enable flipped off
      {3000, {0x99, 38, 100}},  // 12000: a snare stroke, disabled
      {3000, {0xB0, 10, 0}},    // 15000: the feedback passes 0, caught
      {1000, {0xB0, 10, 100}},  // 16000: and moved
      {4000, {0xB0, 74, 100}},  // 20000: the pitch, its rate refreshed there for the stroke at 21168
  };
  const Bytes file = smf(0, 22050, {track(events)});
  writeText(folder.file("moves.mid"), std::string(file.begin(), file.end()));

  const std::vector<std::int16_t> got =
      renderPerformance(folder, "moves.mid",
                        "--midi-map " + quoted(folder.file("map.midimap")) + " --from-top --blocks 10");
  ASSERT_EQ(got.size(), 10 * kBlockSamples);

  // The same changes made through the live path's records, each at the start
  // of a cycle that begins at its sample.
  beginStepAtNextSample(*start, 0);  // as --from-top: the pattern sounds from the first sample
  Engine window = *start;
  LiveReference reference(window, &window);
  reference.renderTo(3000);
  window.master.volume = float(64.0 / 127.0);
  reference.renderTo(7001);
  window.bassDrum.cutoff[0] = float(double(90 * 128 + 17) / 16383.0);
  reference.renderTo(9000);
  window.master.enable[1] = 0;
  reference.renderTo(16000, {{12000, {0x99, 38, 100}, 3}});
  window.delay.feedback = float(100.0 / 127.0);
  reference.renderTo(20000);
  window.bassDrum.pitch[0] = float(100.0 / 127.0);
  reference.renderTo(10 * kBlockSamples);
  EXPECT_EQ(firstDifference(got, reference.out), got.size());

  // The moves are heard: without the map the render parts from it at the first.
  EXPECT_EQ(firstDifference(renderPerformance(folder, "moves.mid", "--from-top --blocks 10"), got),
            3000u);
}

TEST(MidiMapRender, AMapThatCannotBeReadIsRefusedWithItsLine) {
  ScratchFolder folder;
  writeText(folder.file("bad.midimap"), "vimbrel-midi-map 1\n\nbassdrum-pitchx cc 1 1\n");
  const Bytes file = smf(0, 96, {track({{0, {0xB0, 1, 1}}})});
  writeText(folder.file("m.mid"), std::string(file.begin(), file.end()));
  const ToolRun bad = runTool("--midi-in " + quoted(folder.file("m.mid")) + " --midi-map " +
                                  quoted(folder.file("bad.midimap")) + " -b 1 -o -",
                              folder.file("out.raw"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.stderrText.find("line 3: no value named 'bassdrum-pitchx'"), std::string::npos)
      << bad.stderrText;
  const ToolRun alone = runTool("--midi-map " + quoted(folder.file("bad.midimap")) + " -b 1 -o -",
                                folder.file("out.raw"));
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.stderrText.find("--midi-map follows the messages of --midi-in"),
            std::string::npos)
      << alone.stderrText;
}

// Pad presses of Stop, Play and Play from the top land at their samples, as
// the live path carries them out while the program's own clock leads: the
// same commands ordered at cycles that begin there.
TEST(MidiMapRender, TransportPressesLandAtTheirSamples) {
  ScratchFolder folder;
  resetToStartupState();
  for (int step = 0; step < kSteps; ++step) globalEngine.sequence.steps[step][0] = 1;
  ASSERT_TRUE(saveSequence(folder.file("state.seq")).saved);
  const auto start = std::make_unique<Engine>(globalEngine);
  writeText(folder.file("map.midimap"),
            "vimbrel-midi-map 1\nplay cc 20 1\nstop note 100 2\ntop note 101 2\n"
            "masterVolume cc 7 1\n");
  const std::vector<Event> events = {
      {7000, {0x91, 100, 90}},  // 7000: Stop
      {2000, {0x99, 36, 100}},  // 9000: a stroke, stopped: it sounds alone
      {3000, {0xB0, 20, 127}},  // 12000: Play
      {500, {0xB0, 20, 0}},
      {1500, {0xB0, 7, 127}},   // 14000: the volume, caught where it stands
      {6000, {0x91, 101, 90}},  // 20000: Play from the top
  };
  const Bytes file = smf(0, 22050, {track(events)});
  writeText(folder.file("presses.mid"), std::string(file.begin(), file.end()));
  const std::vector<std::int16_t> got = renderPerformance(
      folder, "presses.mid", "--midi-map " + quoted(folder.file("map.midimap")) + " --blocks 12");
  ASSERT_EQ(got.size(), 12 * kBlockSamples);

  LiveReference reference(*start, nullptr);
  reference.renderTo(7000);
  reference.live.order({LiveCommand::kStop, 0});
  reference.renderTo(12000, {{9000, {0x99, 36, 100}, 3}});
  reference.live.order({LiveCommand::kPlay, 0});
  reference.renderTo(20000);
  reference.live.order({LiveCommand::kPlayFromTop, 0});
  reference.renderTo(12 * kBlockSamples);
  EXPECT_EQ(firstDifference(got, reference.out), got.size());

  // Without the map the pattern plays on through the Stop.
  EXPECT_EQ(firstDifference(renderPerformance(folder, "presses.mid", "--blocks 12"), got), 7000u);
}

// Each stem follows the map as the mix does, but a controller that turns
// another track on leaves the stem its own track alone.
TEST(MidiMapRender, AStemKeepsItsTrackAloneWhenAControllerTurnsAnotherOn) {
  ScratchFolder folder;
  resetToStartupState();
  for (int step = 0; step < kSteps; ++step) {
    globalEngine.sequence.steps[step][0] = step % 4 == 0;
    globalEngine.sequence.steps[step][1] = step % 4 == 2;
  }
  globalEngine.snareDrum.ampDecay = 0.5f;  // sounds when it is on
  globalEngine.snareDrum.cutoff[0] = 1.0f;
  globalEngine.master.enable[1] = 0;  // the snare, off: turned on by the controller below
  globalEngine.master.enable[2] = 0;
  ASSERT_TRUE(saveSequence(folder.file("state.seq")).saved);
  writeText(folder.file("map.midimap"), "vimbrel-midi-map 1\nmaster0 cc 21 1\nmaster1 cc 20 1\n");
  const std::vector<Event> events = {{3000, {0xB0, 20, 127}}};  // sample 3000: the snare on
  const Bytes file = smf(0, 22050, {track(events)});
  writeText(folder.file("on.mid"), std::string(file.begin(), file.end()));
  const auto stemOf = [&](const std::string& map, const std::string& stems) {
    const ToolRun run = runTool(quoted(folder.file("state.seq")) + " --midi-in " +
                                    quoted(folder.file("on.mid")) + " " + map + " --from-top" +
                                    " --blocks 10 -o " + quoted(folder.file(stems + ".wav")) +
                                    " --stems " + quoted(folder.file(stems)),
                                folder.file("run.txt"));
    EXPECT_EQ(run.status, 0) << run.stderrText;
    return fileText(folder.file(stems + "/bass-drum.wav"));
  };
  const std::string mapOption = "--midi-map " + quoted(folder.file("map.midimap"));
  // The mix hears the snare come in; the bass drum's stem is as without the map.
  const std::string followed = stemOf(mapOption, "followed");
  ASSERT_FALSE(followed.empty());
  EXPECT_TRUE(followed == stemOf("", "plain"));
  EXPECT_TRUE(fileText(folder.file("followed.wav")) != fileText(folder.file("plain.wav")));
}
