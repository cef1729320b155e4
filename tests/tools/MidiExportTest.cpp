// The render tool's --midi, read back by a small Standard MIDI file reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/EngineState.h"
#include "tests/seqfile/SeqFixtures.h"
#include "tests/seqfile/SeqTestSupport.h"
#include "tests/support/BusyState.h"
#include "tests/tools/ToolRun.h"

namespace {

struct Note {
  std::uint64_t on, off;  // ticks
  int channel;            // 1 to 16
  int key, velocity;
  auto operator<=>(const Note&) const = default;
};

// What a format 0 file holds, as far as these tests look at it.
struct MidiFile {
  int format = -1, tracks = -1, division = -1;
  std::vector<std::uint32_t> tempos;  // microseconds a quarter note, in file order
  std::vector<std::string> timeSigs;  // the four data bytes of each
  std::vector<Note> notes;            // in the order they begin
  std::uint64_t endTick = 0;          // of the end-of-track event
  bool endIsLast = false;             // nothing follows it in the track
  std::string fault;                  // empty when the file could be read
};

MidiFile readMidi(const std::string& bytes) {
  MidiFile midi;
  std::size_t at = 0;
  auto fail = [&](const std::string& why) {
    midi.fault = why + " at byte " + std::to_string(at);
    return midi;
  };
  auto byte = [&]() -> int { return at < bytes.size() ? std::uint8_t(bytes[at++]) : -1; };
  auto number = [&](int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | std::uint32_t(std::max(byte(), 0));
    return value;
  };
  auto variable = [&]() {
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int b = byte();
      value = value << 7 | std::uint64_t(b & 0x7F);
      if (b < 0x80) break;
    }
    return value;
  };
  if (bytes.compare(0, 4, "MThd") != 0) return fail("no MThd");
  at = 4;
  if (number(4) != 6) return fail("header length");
  midi.format = int(number(2));
  midi.tracks = int(number(2));
  midi.division = int(number(2));
  if (bytes.compare(at, 4, "MTrk") != 0) return fail("no MTrk");
  at += 4;
  const std::uint32_t trackLength = number(4);
  const std::size_t end = at + trackLength;
  if (end != bytes.size()) return fail("track length disagrees with the file");
  std::uint64_t tick = 0;
  std::vector<Note> sounding;
  int status = 0;
  bool ended = false;
  while (at < end) {
    if (ended) return fail("events after the end of the track");
    tick += variable();
    if (std::uint8_t(bytes[at]) >= 0x80) status = byte();  // else running status
    if (status == 0xFF) {
      const int type = byte();
      const std::uint64_t length = variable();
      const std::string data = bytes.substr(at, length);
      at += length;
      if (type == 0x51 && length == 3)
        midi.tempos.push_back(std::uint32_t(std::uint8_t(data[0])) << 16 |
                              std::uint32_t(std::uint8_t(data[1])) << 8 | std::uint8_t(data[2]));
      if (type == 0x58) midi.timeSigs.push_back(data);
      if (type == 0x2F) ended = true, midi.endTick = tick;
    } else if ((status & 0xE0) == 0x80) {  // note off or note on
      const int key = byte(), velocity = byte();
      const int channel = (status & 0x0F) + 1;
      const bool on = (status & 0xF0) == 0x90 && velocity > 0;
      if (on) {
        sounding.push_back({tick, 0, channel, key, velocity});
        continue;
      }
      auto it = std::find_if(sounding.begin(), sounding.end(),
                             [&](const Note& n) { return n.key == key && n.channel == channel; });
      if (it == sounding.end()) return fail("a note ends that never began");
      it->off = tick;
      midi.notes.push_back(*it);
      sounding.erase(it);
    } else {
      return fail("an event these files never hold");
    }
  }
  if (!sounding.empty()) return fail("a note never ends");
  midi.endIsLast = ended;
  std::sort(midi.notes.begin(), midi.notes.end());
  return midi;
}

constexpr int kKeys[4] = {36, 38, 42, 39};

// The notes of the steps `steps` ({tick, pattern step}), from the engine state.
std::vector<Note> expectedNotes(const std::vector<std::pair<std::uint64_t, int>>& steps) {
  std::vector<Note> notes;
  for (const auto& [tick, step] : steps)
    for (int t = 0; t < 4; ++t)
      if (Master.enable[t] != 0 && Sequence.steps[step][t] != 0)
        notes.push_back({tick, tick + 24, 10, kKeys[t], 100});
  std::sort(notes.begin(), notes.end());
  return notes;
}

// The busy state with every track lit somewhere, the noise track disabled.
std::string patternFile(const ScratchFolder& folder, float bpm) {
  resetToStartupState();
  applyBusyState();
  for (int s = 0; s < 32; ++s) {
    Sequence.steps[s][1] = s % 8 == 4;
    Sequence.steps[s][2] = s % 2;
    Sequence.steps[s][3] = s % 3 == 0;
  }
  Master.enable[2] = 0;
  Master.bpm = bpm;
  const std::string path = folder.file("pattern.seq");
  EXPECT_TRUE(saveSequence(path).saved);
  return path;
}

TEST(MidiExport, LoopsHoldEveryLitStepOfEachEnabledTrack) {
  ScratchFolder folder;
  const std::string path = patternFile(folder, 120.3f);
  const ToolRun run =
      runTool(quoted(path) + " --loops 2 --midi " + quoted(folder.file("p.mid")), "/dev/null");
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "");
  const MidiFile midi = readMidi(fileText(folder.file("p.mid")));
  ASSERT_EQ(midi.fault, "");
  EXPECT_EQ(midi.format, 0);
  EXPECT_EQ(midi.tracks, 1);
  EXPECT_EQ(midi.division, 96);
  // Steps of 5 501 samples, four to the quarter: 498 956.9 microseconds, not
  // the 498 753 of 60 000 000 / 120.3.
  EXPECT_EQ(midi.tempos, std::vector<std::uint32_t>{498957});
  ASSERT_EQ(midi.timeSigs.size(), 1u);
  EXPECT_EQ(midi.timeSigs[0].substr(0, 2), std::string("\x04\x02", 2)) << "4/4";

  std::vector<std::pair<std::uint64_t, int>> steps;
  for (int i = 0; i < 64; ++i) steps.push_back({24u * i, i % 32});
  const std::vector<Note> expected = expectedNotes(steps);
  EXPECT_EQ(midi.notes, expected);
  EXPECT_EQ(std::count_if(midi.notes.begin(), midi.notes.end(),
                          [](const Note& n) { return n.key == 42; }),
            0)
      << "the noise track is disabled";
  EXPECT_EQ(std::count_if(midi.notes.begin(), midi.notes.end(),
                          [](const Note& n) { return n.key == 39; }),
            2 * 11)
      << "the silent track's lit steps";
  EXPECT_TRUE(midi.endIsLast);
  EXPECT_EQ(midi.endTick, 2u * 32 * 24) << "the file ends where the loop does";
}

// With a plain length the steps that begin within the rendered samples are
// there, on a grid whose tick 0 is the audio's first sample: at 125 bpm the
// clock enters step k at sample 5 291 + (k - 1) x 5 292, so in two seconds
// (88 200 samples) steps 1 to 16 begin, and step 0, where the clock stands at
// start-up without firing, has no notes.
TEST(MidiExport, PlainLengthsHoldTheStepsThatBeginWithinThem) {
  ScratchFolder folder;
  const std::string path = patternFile(folder, 125.0f);
  struct Case {
    const char* length;
    int lastStep;
  };
  for (const Case& c : {Case{"--seconds 2", 16}, Case{"--blocks 3", 1}, Case{"--blocks 2", 0},
                        Case{"--seconds 8", 66}}) {
    SCOPED_TRACE(c.length);
    const ToolRun run =
        runTool(quoted(path) + " " + c.length + " --midi " + quoted(folder.file("p.mid")) + " -o -",
                folder.file("audio.raw"));
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const MidiFile midi = readMidi(fileText(folder.file("p.mid")));
    ASSERT_EQ(midi.fault, "");
    EXPECT_EQ(midi.tempos, std::vector<std::uint32_t>{480000});
    std::vector<std::pair<std::uint64_t, int>> steps;
    for (int k = 1; k <= c.lastStep; ++k) steps.push_back({24u * k, k % 32});
    EXPECT_EQ(midi.notes, expectedNotes(steps));
    EXPECT_EQ(midi.endTick, c.lastStep == 0 ? 0u : 24u * (c.lastStep + 1));
  }
}

TEST(MidiExport, AudioAndMidiComeFromOneRun) {
  ScratchFolder folder;
  const std::string path = patternFile(folder, 120.3f);
  ASSERT_EQ(runTool(quoted(path) + " --loops 1 -o -", folder.file("alone.raw")).status, 0);
  ASSERT_EQ(runTool(quoted(path) + " -l 1 -m " + quoted(folder.file("p.mid")) + " -o -",
                    folder.file("both.raw"))
                .status,
            0);
  EXPECT_TRUE(fileText(folder.file("both.raw")) == fileText(folder.file("alone.raw")));
  std::vector<std::pair<std::uint64_t, int>> steps;
  for (int i = 0; i < 32; ++i) steps.push_back({24u * i, i});
  EXPECT_EQ(readMidi(fileText(folder.file("p.mid"))).notes, expectedNotes(steps));
}

// Tempos the clock plays as another, from a loaded file: the tempo the audio
// has then, within what a tempo event can hold. 3.6 bpm plays as 3.5, slower
// than a MIDI file holds; 3.75 as itself.
TEST(MidiExport, TemposNoControlGives) {
  struct Case {
    const char* bpm;
    std::uint32_t microseconds;
    bool warns;  // slower than a MIDI file holds
  };
  for (const Case& c :
       {Case{"300", 200000, false}, Case{"3.75", 16000000, false}, Case{"3.6", 0xFFFFFF, true},
        Case{"3.5", 0xFFFFFF, true}, Case{"1", 0xFFFFFF, true}, Case{"0", 0xFFFFFF, true},
        Case{"-125", 0xFFFFFF, true}, Case{"1000", 59955, false}, Case{"10000000", 91, false},
        Case{"1e39", 91, false}}) {
    SCOPED_TRACE(c.bpm);
    ScratchFolder folder;
    const std::string path = folder.file("tempo.seq");
    writeText(path,
              crlf(replaced(kDefaultFileLf, "bpm = 125.000000", std::string("bpm = ") + c.bpm)));
    const ToolRun run =
        runTool(quoted(path) + " --loops 1 --midi " + quoted(folder.file("t.mid")), "/dev/null");
    EXPECT_EQ(run.status, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("3.58 bpm") != std::string::npos, c.warns) << run.stderrText;
    const MidiFile midi = readMidi(fileText(folder.file("t.mid")));
    ASSERT_EQ(midi.fault, "");
    EXPECT_EQ(midi.tempos, std::vector<std::uint32_t>{c.microseconds});
  }
}

// A step is a whole number of samples, so the clock plays most tempos a
// little off the number: 123.7 bpm gives steps of 5 356 samples, about 123.5
// bpm. Over ten minutes every note must still begin where the audio's step
// begins, not drift away by a second: within a millisecond for loops, which
// start on a step, and within half a tick more for a plain length, whose
// first step comes after the start-up tempo's 5 291 samples whatever the
// tempo loaded.
TEST(MidiExport, NotesKeepTimeWithTheAudioOverALongRender) {
  ScratchFolder folder;
  struct Case {
    float bpm;
    bool loops;
  };
  for (const Case& c : {Case{123.7f, true}, Case{97.3f, true}, Case{125.0f, true},
                        Case{123.7f, false}, Case{60.0f, false}, Case{300.0f, false}}) {
    SCOPED_TRACE(std::to_string(c.bpm) + (c.loops ? " bpm, loops" : " bpm, seconds"));
    const std::string path = patternFile(folder, c.bpm);
    const std::uint32_t step = 2646000u / std::uint32_t(double(c.bpm) * 4.0);
    const int loops = int(600.0 * 44100.0 / (32.0 * step)) + 1;
    const std::string length =
        c.loops ? " --loops " + std::to_string(loops) : std::string(" --seconds 600");
    const ToolRun run =
        runTool(quoted(path) + length + " --midi " + quoted(folder.file("long.mid")), "/dev/null");
    ASSERT_EQ(run.status, 0) << run.stderrText;
    const MidiFile midi = readMidi(fileText(folder.file("long.mid")));
    ASSERT_EQ(midi.fault, "");
    ASSERT_EQ(midi.tempos.size(), 1u);
    ASSERT_FALSE(midi.notes.empty());
    const double tickSeconds = midi.tempos[0] / 96.0 / 1e6;
    // The loop's sample 0 is step 0's first; a plain render's step k >= 1
    // begins at sample 5 291 + (k - 1) steps. Each note is measured from the
    // start of the audio's step nearest it.
    const double firstSample = c.loops ? 0.0 : 5291.0;
    double worst = 0;
    for (const Note& note : midi.notes) {
      const double seconds = double(note.on) * tickSeconds;
      const double k = std::round((seconds * 44100.0 - firstSample) / step);
      const double audioSeconds = (firstSample + k * step) / 44100.0;
      worst = std::max(worst, std::abs(seconds - audioSeconds));
    }
    EXPECT_LT(worst, 0.001 + (c.loops ? 0.0 : tickSeconds / 2)) << "the notes drift from the audio";
    EXPECT_GT(double(midi.notes.back().on) * tickSeconds, 590.0);
  }
}

TEST(MidiExport, AFileThatCannotBeWrittenIsNamedAndNothingIsLeft) {
  ScratchFolder folder;
  const std::string missing = folder.file("no/such/folder/p.mid");
  const ToolRun run = runTool("--loops 1 --midi " + quoted(missing), folder.file("stdout"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find(missing), std::string::npos) << run.stderrText;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"stdout"});

  writeText(folder.file("old.mid"), "old contents");
  const ToolRun full = runTool("--loops 1 --midi " + quoted(folder.file("old.mid")), "/dev/null",
                               "trap '' XFSZ; ulimit -f 0; ");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(fileText(folder.file("old.mid")), "old contents");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"old.mid", "stdout"}));
}

TEST(MidiExport, TooManyStepsAreRefused) {
  ScratchFolder folder;
  const std::string path = folder.file("fast.seq");
  writeText(path, crlf(replaced(kDefaultFileLf, "bpm = 125.000000", "bpm = 10000000")));
  const ToolRun run =
      runTool(quoted(path) + " --loops 60000 --midi " + quoted(folder.file("x.mid")), "/dev/null");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find(folder.file("x.mid") + "\" would hold more than 1728000 steps"),
            std::string::npos)
      << run.stderrText;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"fast.seq"});
}

}  // namespace
