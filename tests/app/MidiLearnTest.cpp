// The window's side of a MIDI controller, on the fake panel: learning from the panel's menu,
// the bindings' words on the controls, the controller's moves and pickup shown, its transport
// presses carried out, and the map's Save and Load with their dialogs and refusals.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/MidiLearn.h"
#include "app/TransportCommands.h"
#include "engine/EngineState.h"
#include "engine/EngineValues.h"
#include "midi/MidiControl.h"
#include "midi/MidiLink.h"
#include "output/Transport.h"
#include "tests/app/AppFixture.h"

namespace {

std::size_t indexOf(const char* name) {
  for (std::size_t i = 0; i < kEngineValueCount; ++i)
    if (std::string(kEngineValues[i].name) == name) return i;
  ADD_FAILURE() << "no value " << name;
  return 0;
}

float& floatValue(const char* name) {
  return *floatField(kEngineValues[indexOf(name)], paramRecords(globalEngine));
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MidiLearnTest : public RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    midiControl().clear();
    PnAddTransport(panelHandle, onPanelTransport, &panelHandle);
    addMidiLearn(panelHandle);
    char pattern[] = "/tmp/vimbrel-midilearn-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override {
    playOutput();
    midiControl().clear();
    std::remove((folder_ + "/map.midimap").c_str());
    std::remove((folder_ + "/hostile.midimap").c_str());
    rmdir(folder_.c_str());
    RunningAppTest::TearDown();
  }
  // A message as the render thread takes it at a cycle, then the main loop's pass.
  void send(std::initializer_list<std::uint8_t> bytes) {
    MidiLink& link = midiControl().link();
    link.cycleStarts();
    link.respond(bytes.begin(), std::uint32_t(bytes.size()), sample_++, paramRecords(globalEngine));
    followMidi();
  }
  std::pair<std::string, int> note(const std::string& name) { return fake.notes[name]; }

  std::string folder_;
  std::uint64_t sample_ = 0;
};

// Learn waits for the next message, which binds and moves nothing; the words show on the
// control; the same message learned for another control leaves the first; learn twice stops
// waiting; forget takes the binding away.
TEST_F(MidiLearnTest, LearningShowsItsStateAndTheBindingsWords) {
  const float feedback = floatValue("feedback");
  fake.askLearn("feedback", kPnLearnMidi);
  EXPECT_EQ(note("feedback"), std::make_pair(std::string("Learning MIDI\u2026"), 0));
  send({0xB0, 74, 127});
  EXPECT_EQ(note("feedback"), std::make_pair(std::string("MIDI: CC 74 on channel 1"), 1));
  EXPECT_EQ(floatValue("feedback"), feedback);
  EXPECT_TRUE(fake.moves.empty());

  fake.askLearn("masterVolume", kPnLearnMidi);
  send({0xB0, 74, 3});
  EXPECT_EQ(note("masterVolume"), std::make_pair(std::string("MIDI: CC 74 on channel 1"), 1));
  EXPECT_EQ(note("feedback"), std::make_pair(std::string(), 0));

  fake.askLearn("seq0-07", kPnLearnMidi);
  fake.askLearn("transportStop", kPnLearnMidi);
  EXPECT_EQ(note("seq0-07").first, "");  // the first stopped waiting as the second began
  EXPECT_EQ(note("transportStop").first, "Learning MIDI\u2026");
  fake.askLearn("transportStop", kPnLearnMidi);
  EXPECT_EQ(note("transportStop").first, "");
  send({0x99, 36, 100});
  EXPECT_EQ(note("transportStop").first, "");  // nothing was waiting: nothing learned

  fake.askLearn("masterVolume", kPnForgetMidi);
  EXPECT_EQ(note("masterVolume"), std::make_pair(std::string(), 0));
  fake.askLearn("no such control", kPnLearnMidi);
  EXPECT_FALSE(midiControl().armed());
}

// A knob's controller shows where it stands until it passes the value, then moves it as the
// hand does; a note bound to Stop stops the drum machine as the strip's button does.
TEST_F(MidiLearnTest, MovesPickupAndTransportReachTheWindow) {
  floatValue("feedback") = 0.5f;
  fake.askLearn("feedback", kPnLearnMidi);
  send({0xB1, 20, 0});
  send({0xB1, 20, 10});
  EXPECT_EQ(fake.pickups["feedback"].first, 1);
  EXPECT_FLOAT_EQ(fake.pickups["feedback"].second, 10.0f / 127.0f);
  EXPECT_TRUE(fake.moves.empty());
  EXPECT_EQ(floatValue("feedback"), 0.5f);
  send({0xB1, 20, 70});  // passes 0.5: caught
  send({0xB1, 20, 80});
  EXPECT_EQ(fake.pickups["feedback"].first, 0);
  ASSERT_FALSE(fake.moves.empty());
  EXPECT_EQ(fake.moves.back().first, "feedback");
  EXPECT_EQ(fake.moves.back().second, floatValue("feedback"));
  EXPECT_NE(floatValue("feedback"), 0.5f);

  fake.askLearn("transportStop", kPnLearnMidi);
  send({0x99, 42, 100});
  EXPECT_EQ(note("transportStop").first, "MIDI: note 42 (F#2) on channel 10");
  ASSERT_TRUE(outputPlaying());
  send({0x99, 42, 100});
  EXPECT_FALSE(outputPlaying());
  EXPECT_EQ(fake.transportShown, 0);
}

// Save writes the map the user made to the file the dialog chose, as text; Load reads it back
// and shows it; a hostile map is refused whole with its line, the bindings kept.
TEST_F(MidiLearnTest, MapsAreSavedLoadedAndRefusedWithTheirLine) {
  fake.askLearn("bdPitchA", kPnLearnMidi);
  send({0xB0, 74, 1});
  const std::string map = folder_ + "/map.midimap";
  fake.dialogAnswers = {map};
  fake.askLearn("bdPitchA", kPnSaveMidiMap);
  const FakeCall* dialog = fake.find("saveDialog", "Save MIDI map");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(fake.lastRequest.defaultSuffix, "midimap");
  EXPECT_EQ(fake.lastRequest.filters.at(0).pattern, "*.midimap");
  EXPECT_TRUE(fake.lastRequest.confirmOverwrite);
  EXPECT_EQ(readWhole(map), midiControl().text());
  EXPECT_NE(readWhole(map).find("bdPitchA"), std::string::npos);

  midiControl().clear();
  fake.dialogAnswers = {map};
  fake.askLearn("masterVolume", kPnLoadMidiMap);
  EXPECT_EQ(fake.find("openDialog", "Load MIDI map")->text, map);  // it opens where it saved
  EXPECT_EQ(note("bdPitchA"), std::make_pair(std::string("MIDI: CC 74 on channel 1"), 1));
  EXPECT_EQ(fake.find("messageBox"), nullptr);

  const std::string hostile = folder_ + "/hostile.midimap";
  std::ofstream(hostile) << "vimbrel-midi-map 1\nmasterVolume cc 7 1\nbassdrum-pitchx cc 8 1\n";
  fake.dialogAnswers = {hostile};
  fake.askLearn("masterVolume", kPnLoadMidiMap);
  const FakeCall* box = fake.find("messageBox");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box->text.find("line 3"), std::string::npos) << box->text;
  EXPECT_NE(box->text.find("bassdrum-pitchx"), std::string::npos) << box->text;
  EXPECT_EQ(note("bdPitchA").second, 1);  // as it was
  EXPECT_EQ(note("masterVolume").second, 0);

  fake.dialogAnswers = {""};  // cancelled: nothing changes
  fake.askLearn("masterVolume", kPnSaveMidiMap);
  EXPECT_EQ(readWhole(map), midiControl().text());
}

}  // namespace
