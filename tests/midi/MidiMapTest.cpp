// The map's text: written the same way every time, read back whole, hostile texts refused by line.
#include "midi/MidiMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Looks a target up by its name in the map's text. An unknown name fails the test and shows that
// name, but the test runs on with a default target, so look at this failure before those after it.
MidiTarget named(const char* name) {
  MidiTarget t;
  EXPECT_TRUE(midiTargetNamed(name, &t)) << name;
  return t;
}
using K = MidiBinding::Kind;
}  // namespace

// The bindings go in out of order, link first and seq0-00 third, so the order of the text can only
// come from the targets. Channels count from 0 in a binding and from 1 in the text: {K::Note, 15,
// 127} is written "note 127 16".
TEST(MidiMapText, WritesInTargetOrderAndReadsBackTheSameMap) {
  MidiMap map;
  ASSERT_TRUE(map.bind(named("link"), {K::Note, 15, 127}));
  ASSERT_TRUE(map.bind(named("feedback"), {K::Nrpn, 1, 16382}));
  ASSERT_TRUE(map.bind(named("seq0-00"), {K::Note, 9, 36}));
  ASSERT_TRUE(map.bind(named("masterBpm"), {K::Control14, 0, 31}));
  ASSERT_TRUE(map.bind(named("bdPitchA"), {K::Control, 0, 74}));
  const std::string text = midiMapText(map);
  EXPECT_EQ(text,
            "vimbrel-midi-map 1\n"
            "# target  message  number  channel\n"
            "seq0-00 note 36 10\n"
            "masterBpm cc14 31 1\n"
            "bdPitchA cc 74 1\n"
            "feedback nrpn 16382 2\n"
            "link note 127 16\n");
  MidiMap back;
  std::string error;
  ASSERT_TRUE(parseMidiMap(text, &back, &error)) << error;
  EXPECT_EQ(back, map);
  // Writing the map that was read back must give the same bytes, so saving and loading again
  // changes nothing in the file.
  EXPECT_EQ(midiMapText(back), text);
  // Comments, blanks, tabs and CR-LF lines are all one map.
  ASSERT_TRUE(parseMidiMap("# mine\r\n\r\n  vimbrel-midi-map   1 # v1\r\n\tbdPitchA\tcc 74 1  # cutoff\r\n",
                           &back, &error))
      << error;
  EXPECT_EQ(back.of(named("bdPitchA")), (MidiBinding{K::Control, 0, 74}));
  // A header alone is a valid map. It also shows that a successful parse replaces what the map
  // held: the bdPitchA binding read just before is gone.
  EXPECT_TRUE(parseMidiMap("vimbrel-midi-map 1\n", &back, &error));
  EXPECT_TRUE(back.empty());
}

TEST(MidiMapText, RefusesAHostileMapWholeNamingItsLine) {
  const std::string head = "vimbrel-midi-map 1\nbdPitchA cc 74 1\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "line 1: not a MIDI map: no 'vimbrel-midi-map 1' line"},
      {"# nothing\n\n", "line 2: not a MIDI map: no 'vimbrel-midi-map 1' line"},
      {"bdPitchA cc 74 1\n", "line 1: not a MIDI map: it begins with 'bdPitchA cc 74 1', not "
                             "'vimbrel-midi-map 1'"},
      {"vimbrel-midi-map 2\n", "line 1: a MIDI map of version 2, which this version does not "
                               "read (it reads version 1)"},
      {head + "\n# x\n\n\nbassdrum-pitchx cc 1 1\n", "line 7: no value named 'bassdrum-pitchx'"},
      {head + "sdReso cc 74\n", "line 3: expected a target, a message kind, a number and a "
                                "channel, found 3 words"},
      {head + "sdReso cc 74 1 2\n", "line 3: expected a target, a message kind, a number and a "
                                    "channel, found 5 words"},
      {head + "sdReso pb 74 1\n", "line 3: no message kind 'pb' (cc, cc14, nrpn or note)"},
      {head + "sdReso cc -1 1\n", "line 3: the number '-1' is no number"},
      {head + "sdReso cc 7x 1\n", "line 3: the number '7x' is no number"},
      {head + "sdReso cc 70 0\n", "line 3: the channel '0' is not 1 to 16"},
      {head + "sdReso cc 70 17\n", "line 3: the channel '17' is not 1 to 16"},
      {head + "sdReso cc 120 1\n",
       "line 3: cc 120 cannot be bound: its number is 0 to 119, but 6, 38 and 96 to 101"},
      {head + "sdReso cc 6 1\n",
       "line 3: cc 6 cannot be bound: its number is 0 to 119, but 6, 38 and 96 to 101"},
      {head + "sdReso cc14 32 1\n", "line 3: cc14 32 cannot be bound: its number is 0 to 31, but 6"},
      {head + "sdReso nrpn 16383 1\n",
       "line 3: nrpn 16383 cannot be bound: its number is 0 to 16382"},
      {head + "sdReso note 128 1\n", "line 3: note 128 cannot be bound: its number is 0 to 127"},
      {head + "sdReso note 60 1\n",
       "line 3: a note cannot drive 'sdReso': notes drive steps, track enables and the transport"},
      {head + "bdPitchA cc 75 1\n", "line 3: 'bdPitchA' is bound twice"},
      {head + "sdReso cc 74 1\n", "line 3: CC 74 on channel 1 is bound already, to 'bdPitchA'"},
      {"vimbrel-midi-map 1\nsdReso cc14 10 1\nbdReso cc 42 1\n",
       "line 3: CC 42 on channel 1 is bound already, to 'sdReso'"},
      {head + std::string("sdReso cc 7\0 1\n", 15), "line 3: a NUL byte: not a text file"},
      {head + "sdReso cc 99999999 1\n", "line 3: the number '99999999' is no number"},
  };
  for (const Case& c : cases) {
    MidiMap map;
    // The map starts with a binding that none of the texts has. Comparing it with its copy
    // afterwards shows both that play was not cleared and that bdPitchA from the good line did not
    // slip in.
    ASSERT_TRUE(map.bind(named("play"), {K::Note, 0, 1}));
    const MidiMap before = map;
    std::string error;
    EXPECT_FALSE(parseMidiMap(c.text, &map, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(map, before) << c.text;
  }
}

TEST(MidiMapText, WordsForPeople) {
  // These words count channels from 1 as the file does. Octaves are numbered so that note 60 is
  // C4: 36 / 12 - 1 = 2 gives C2, and 61 is one semitone over C4.
  EXPECT_EQ(midiBindingWords({K::Control, 0, 74}), "CC 74 on channel 1");
  EXPECT_EQ(midiBindingWords({K::Control14, 3, 7}), "14-bit CC 7 on channel 4");
  EXPECT_EQ(midiBindingWords({K::Nrpn, 1, 1000}), "NRPN 1000 on channel 2");
  EXPECT_EQ(midiBindingWords({K::Note, 9, 36}), "note 36 (C2) on channel 10");
  EXPECT_EQ(midiBindingWords({K::Note, 0, 61}), "note 61 (C#4) on channel 1");
  // A default binding is an unbound one and has no words at all.
  EXPECT_EQ(midiBindingWords({}), "");
}
