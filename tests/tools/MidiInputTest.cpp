// The render tool's MIDI input: a Standard MIDI file's notes on the samples of its tempo map, and
// notes on the lit steps' first samples giving those steps' strokes to the sample.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "tests/common/ScratchFolder.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/EngineReset.h"
#include "tests/support/MidiFileBuilder.h"
#include "tests/support/StepStarts.h"
#include "tests/tools/ToolRun.h"
#include "tools/render/MidiInput.h"

namespace {

std::string asText(const std::vector<Stroke>& strokes) {
  std::string s;
  for (const Stroke& k : strokes) s += std::to_string(k.sample) + ":" + std::to_string(k.track) + " ";
  return s;
}

}  // namespace

TEST(MidiInput, NotesLandOnTheSamplesOfTheTempoMap) {
  const struct {
    const char* name;
    Bytes file;
    std::string strokes;
  } cases[] = {
      // 96 ticks a quarter at 120 bpm: a tick is 1/192 s, 229.6875 samples.
      {"the default tempo", smf(0, 96, {track({{0, {0x99, 36, 100}}, {1, {0x99, 38, 1}}, {95, {0x99, 42, 64}}})}),
       "0:0 230:1 22050:2 "},
      // Running status, a velocity-0 note-on (a note-off), note-offs, notes that strike nothing.
      {"running status and note-offs",
       smf(0, 96, {track({{0, {0x90, 36, 100}}, {96, {38, 0}}, {0, {42, 9}}, {0, {0x80, 36, 0}},
                          {0, {0x99, 39, 100}}, {0, {0xC0, 5}}, {0, {0x99, 60, 100}}})}),
       "0:0 22050:2 "},
      // A tempo change applies from its tick, one at a note's own tick to that note.
      {"a tempo map", smf(0, 4, {track({{0, tempo(1000000)}, {4, {0x99, 36, 1}}, {0, tempo(250000)},
                                        {4, {0x99, 38, 1}}, {2, tempo(2000000)}, {0, {0x99, 42, 1}}})}),
       "44100:0 55125:1 60638:2 "},
      // Format 1: the tempo in the first track, the notes in the second.
      {"format 1", smf(1, 22050, {track({{0, tempo(500000)}, {22050, tempo(1000000)}}),
                                  track({{44099, {0x99, 36, 1}}, {1, {0x99, 38, 1}}})}),
       "66148:0 66150:1 "},
      // SMPTE: 25 frames of 40 ticks, a millisecond a tick; 29 is 29.97 frames.
      {"SMPTE 25", smf(0, std::uint16_t((0x100 - 25) << 8 | 40), {track({{1, {0x99, 36, 1}}, {999, {0x99, 36, 1}}})}),
       "44:0 44100:0 "},
      {"SMPTE 29.97", smf(0, std::uint16_t((0x100 - 29) << 8 | 1), {track({{30, {0x99, 38, 1}}})}),
       "44144:1 "},
  };
  for (const auto& c : cases) {
    std::vector<Stroke> strokes;
    std::string error;
    ASSERT_TRUE(parseMidiStrokes(c.file, &strokes, &error)) << c.name << ": " << error;
    EXPECT_EQ(asText(strokes), c.strokes) << c.name;
  }
}

// For a MIDI map, every note-on and controller message as it was, running
// status expanded, at the samples of the tempo map; note-offs, program changes
// and the like, which a map does nothing with, left out.
TEST(MidiInput, ControllerMessagesComeWholeInTimeOrderForAMap) {
  const Bytes file =
      smf(1, 96, {track({{0, {0xB0, 7, 100}}, {0, {8, 1}}, {96, {0xC0, 5}}, {0, {0x99, 36, 9}},
                         {0, {38, 0}}, {1, {0xB3, 99, 1}}}),
                  track({{96, {0xB1, 6, 64}}, {0, {0x81, 38, 0}}})});
  std::vector<TimedMidi> messages;
  std::string error;
  ASSERT_TRUE(parseMidiMessages(file, &messages, &error)) << error;
  std::string text;
  for (const TimedMidi& m : messages) {
    char line[48];
    std::snprintf(line, sizeof line, "%llu:%02X %u %u:%d ", static_cast<unsigned long long>(m.sample),
                  m.bytes[0], m.bytes[1], m.bytes[2], m.track);
    text += line;
  }
  EXPECT_EQ(text,
            "0:B0 7 100:-1 0:B0 8 1:-1 22050:99 36 9:0 22050:99 38 0:-1 22050:B1 6 64:-1 "
            "22280:B3 99 1:-1 ");
}

TEST(MidiInput, FilesThatAreNoMidiFilesAreRefused) {
  const Bytes good = smf(0, 96, {track({{0, {0x99, 36, 100}}})});
  Bytes cut(good.begin(), good.end() - 3);
  Bytes noStatus = smf(0, 96, {track({{0, {36, 100}}})});
  Bytes longQuantity = smf(0, 96, {track({{0, {0x99, 36, 100}}})});
  longQuantity[22] = 0xFF;  // the first delta's bytes all continue
  longQuantity.insert(longQuantity.begin() + 23, {0xFF, 0xFF, 0xFF, 0x7F});
  for (const Bytes& bad : {Bytes{}, Bytes{'M', 'T', 'h', 'd'}, cut, noStatus, longQuantity,
                           smf(0, 0, {track({})})}) {
    std::vector<Stroke> strokes;
    std::string error;
    EXPECT_FALSE(parseMidiStrokes(bad, &strokes, &error));
    EXPECT_NE(error.find("not a standard MIDI file"), std::string::npos) << error;
  }
}

// The pattern's bass drum cleared, and a note 36 on the first sample of each
// step that the start-up pattern lights: the start-up pattern's render, to the sample.
TEST(MidiInput, NotesOnTheLitStepsSamplesGiveThoseStepsStrokes) {
  ScratchFolder folder;
  resetToStartupState();
  for (int step = 0; step < kSteps; ++step) Sequence.steps[step][0] = 0;
  ASSERT_TRUE(saveSequence(folder.file("empty.seq")).saved);
  constexpr std::uint32_t kBlocks = 120;  // six seconds, a cycle and a half
  const std::vector<std::int64_t> starts = engineStepStarts(125.0f, kBlocks);
  std::vector<Event> notes;
  std::int64_t last = 0;
  for (std::size_t j = 1; j < starts.size(); ++j) {
    if (enginevalues::defaultPatternCell(int(j % kSteps)) == 0) continue;
    notes.push_back({std::uint32_t(starts[j] - last), {0x99, 36, 100}});
    last = starts[j];
  }
  ASSERT_GT(notes.size(), 10u);
  // 22 050 ticks a quarter at 120 bpm: a tick is a sample.
  const Bytes file = smf(0, 22050, {track(notes)});
  writeText(folder.file("lit.mid"), std::string(file.begin(), file.end()));

  const ToolRun played = runTool(quoted(folder.file("empty.seq")) + " --midi-in " +
                                     quoted(folder.file("lit.mid")) + " --blocks 120 --output -",
                                 folder.file("played.raw"));
  ASSERT_EQ(played.status, 0) << played.stderrText;
  const ToolRun lit = runTool("--blocks 120 --output -", folder.file("lit.raw"));
  ASSERT_EQ(lit.status, 0) << lit.stderrText;
  const ToolRun empty =
      runTool(quoted(folder.file("empty.seq")) + " --blocks 120 --output -", folder.file("empty.raw"));
  ASSERT_EQ(empty.status, 0) << empty.stderrText;
  EXPECT_EQ(fileText(folder.file("played.raw")).size(), std::size_t(kBlocks) * kBlockBytes);
  EXPECT_TRUE(fileText(folder.file("played.raw")) == fileText(folder.file("lit.raw")))
      << "the notes differ from the lit steps";
  EXPECT_FALSE(fileText(folder.file("empty.raw")) == fileText(folder.file("lit.raw")));

  const ToolRun missing = runTool("--midi-in " + quoted(folder.file("none.mid")) + " -b 1 -o -",
                                  folder.file("none.raw"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.stderrText.find("none.mid"), std::string::npos) << missing.stderrText;
}
