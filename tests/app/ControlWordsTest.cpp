// The words of every control (tooltips, screen readers) and the units of their read-outs.
#include <memory>
#include <set>
#include <string>

#include "panel/ControlSet.h"
#include "tests/app/AppFixture.h"

TEST_F(AppTest, EveryControlHasWordsOfItsOwn) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  std::set<std::string> added;
  for (const FakeCall& call : fake.calls)
    if (call.op.rfind("PnAdd", 0) == 0 && call.op != "PnAddButton.user") added.insert(call.name);
  ASSERT_EQ(added.size(), kControlCount);

  std::set<std::string> distinct;
  for (const std::string& name : added) {
    const auto it = fake.words.find(name);
    ASSERT_NE(it, fake.words.end()) << name << " has no words";
    EXPECT_FALSE(it->second.empty()) << name;
    distinct.insert(it->second);
  }
  EXPECT_EQ(fake.words.size(), kControlCount) << "words only for the controls that exist";
  EXPECT_EQ(distinct.size(), kControlCount) << "no two controls share their words";

  // Steps and tracks are counted from 1, as the step labels count them.
  const struct {
    const char* name;
    const char* words;
  } examples[] = {
      {"seq1-11", "Snare drum, step 12"},
      {"seq0-00", "Bass drum, step 1"},
      {"seq2-31", "Noise, step 32"},
      {"seq3-07", "Silent track, step 8"},
      {"seqKnob07", "Blend, step 8"},
      {"seq07", "Step 8"},
      {"master0", "Bass drum on"},
      {"master1", "Snare drum on"},
      {"gain0", "Bass drum gain"},
      {"gain2", "Noise gain"},
      {"gain3", "Silent track gain"},
      {"masterVolume", "Master volume"},
      {"masterBpm", "Tempo"},
      {"bdPitchA", "Bass drum pitch A"},
      {"sdCutoffB", "Snare drum cutoff B"},
      {"bdFreqDecay", "Bass drum pitch sweep decay"},
      {"feedback", "Delay feedback"},
      {"delay", "Delay time"},
      {"bdSection", "Bass drum"},
      {"btnLoad", "Load sequence"},
  };
  for (const auto& e : examples) EXPECT_EQ(fake.words[e.name], e.words) << e.name;
}

TEST_F(AppTest, ReadOutsAreInTheEnginesUnits) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  const struct {
    const char* name;
    float scale;
    int decibels;
    unsigned decimals;
    const char* unit;
  } expected[] = {
      // A gain enters the mix at twice its value; the volume scales the mix as it is.
      {"gain0", 2.0f, 1, 1, "dB"},        {"gain1", 2.0f, 1, 1, "dB"},
      {"gain2", 2.0f, 1, 1, "dB"},        {"gain3", 2.0f, 1, 1, "dB"},
      {"masterVolume", 1.0f, 1, 1, "dB"}, {"delay", 1000.0f, 0, 1, "ms"},
      {"masterBpm", 1.0f, 0, 0, "BPM"},
  };
  EXPECT_EQ(fake.valueFormats.size(), std::size(expected)) << "the other knobs read 0 to 1";
  for (const auto& e : expected) {
    const auto it = fake.valueFormats.find(e.name);
    ASSERT_NE(it, fake.valueFormats.end()) << e.name;
    EXPECT_EQ(it->second.scale, e.scale) << e.name;
    EXPECT_EQ(it->second.decibels, e.decibels) << e.name;
    EXPECT_EQ(it->second.decimals, e.decimals) << e.name;
    EXPECT_EQ(it->second.unit, e.unit) << e.name;
  }
}

// The pitch knobs read out in hertz by the voices' own formula (note 69 is 440 Hz, twelve notes
// an octave), the knob's own pitch first, then the drum's at the blend of the step now playing.
TEST_F(AppTest, PitchKnobsReadOutInHertzAtTheStepsBlend) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  const struct {
    const char* knob;
    float pitchA, pitchB;  // note numbers / 127
    int step;
    float blend;  // of that step
    float value;  // the knob's
    const char* words;
  } cases[] = {
      {"bdPitchA", 57 / 127.0f, 69 / 127.0f, 0, 0.0f, 57 / 127.0f, "220.0 Hz; 220.0 Hz at step 1"},
      {"bdPitchA", 57 / 127.0f, 69 / 127.0f, 4, 1.0f, 57 / 127.0f, "220.0 Hz; 440.0 Hz at step 5"},
      {"bdPitchB", 57 / 127.0f, 69 / 127.0f, 4, 0.5f, 69 / 127.0f, "440.0 Hz; 311.1 Hz at step 5"},
      // As the knob turns, before the variable holds it: B at 81 is 880 Hz.
      {"sdPitchB", 45 / 127.0f, 69 / 127.0f, 31, 1.0f, 81 / 127.0f,
       "880.0 Hz; 880.0 Hz at step 32"},
      {"sdPitchA", 45 / 127.0f, 69 / 127.0f, 31, 0.5f, 45 / 127.0f,
       "110.0 Hz; 220.0 Hz at step 32"},
  };
  for (const auto& c : cases) {
    DrumParams& drum = c.knob[0] == 'b' ? BassDrum : SnareDrum;
    drum.pitch[0] = c.pitchA;
    drum.pitch[1] = c.pitchB;
    currentStep = c.step;
    Sequence.blend[c.step] = c.blend;
    const auto it = fake.valueWords.find(c.knob);
    ASSERT_NE(it, fake.valueWords.end()) << c.knob;
    char text[128] = {};
    it->second.first(it->second.second, c.value, text, sizeof text);
    EXPECT_STREQ(text, c.words) << c.knob;
  }
  EXPECT_EQ(fake.valueWords.size(), 4u) << "only the pitch knobs";
}

// A panel bound to an engine of its own (the plug-in's) reads out that
// engine's step and blends, whatever the program's own engine holds.
TEST_F(AppTest, PitchKnobsReadOutTheirOwnEnginesStep) {
  auto own = std::make_unique<Engine>();
  PitchKnobs knobs;
  addControls(reinterpret_cast<PnHandle>(&fake), *own, knobs, nullptr, nullptr, nullptr);
  own->bassDrum.pitch[0] = 57 / 127.0f;
  own->bassDrum.pitch[1] = 69 / 127.0f;
  own->running.currentStep = 4;
  own->sequence.blend[4] = 1.0f;
  // The program's engine elsewhere: another step, another blend, other pitches.
  BassDrum.pitch[0] = BassDrum.pitch[1] = 45 / 127.0f;
  currentStep = 9;
  Sequence.blend[9] = 0.0f;
  const auto it = fake.valueWords.find("bdPitchA");
  ASSERT_NE(it, fake.valueWords.end());
  char text[128] = {};
  it->second.first(it->second.second, 57 / 127.0f, text, sizeof text);
  EXPECT_STREQ(text, "220.0 Hz; 440.0 Hz at step 5");
}

// Control+O and Control+S are Load's and Save's keys.
TEST_F(AppTest, LoadAndSaveHaveTheirKeys) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  EXPECT_EQ(fake.buttonKeys["btnLoad"], std::make_pair(int('o'), kPnControl));
  EXPECT_EQ(fake.buttonKeys["btnSave"], std::make_pair(int('s'), kPnControl));
  EXPECT_EQ(fake.buttonKeys.size(), 2u);
}
