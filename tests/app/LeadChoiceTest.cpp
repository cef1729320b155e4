// The clock that leads, chosen in the title band: one at a time, Control+L and Control+J and the
// strips' buttons, each choice turning the others off, and the JACK transport only where the
// drum machine plays through a JACK server.
#include <string>

#include "app/LeadChoice.h"
#include "app/LinkSync.h"
#include "app/TransportCommands.h"
#include "output/OutputScheduler.h"
#include "output/Transport.h"
#include "tests/app/AppFixture.h"

class LeadChoiceTest : public RunningAppTest {
 protected:
  void SetUp() override {
    RunningAppTest::SetUp();
    applyStartupDefaults();
    PnAddTransport(panelHandle, onPanelTransport, &panelHandle);
    addLeadStrips(panelHandle);
  }
  void TearDown() override {
    closeLeads();
    playOutput();
    RunningAppTest::TearDown();
  }
};

TEST_F(LeadChoiceTest, OneLeadsAtATimeAndTheStripsSaySo) {
  ASSERT_EQ(fake.leads.count("jack"), 1u) << "the JACK transport's strip";
  EXPECT_EQ(fake.leads["jack"].on, 0);
  EXPECT_EQ(fake.leads["jack"].word, "OFF");
  EXPECT_EQ(currentLead(), TimelineLead::kOwn) << "the program's own clock at start";
  const struct {
    const char* what;
    int key;      // with Control; 0: the Link strip's button
    bool button;  // the JACK strip's button instead
    TimelineLead leads;
    bool link;
  } steps[] = {
      {"Control+L: Link", 'l', false, TimelineLead::kLink, true},
      // No JACK server here (the ring path): the JACK transport cannot lead,
      // and choosing it still turns Link off.
      {"Control+J", 'j', false, TimelineLead::kOwn, false},
      {"Link's button", 0, false, TimelineLead::kLink, true},
      {"Link's button again: off", 0, false, TimelineLead::kOwn, false},
      {"Control+L", 'l', false, TimelineLead::kLink, true},
      {"the JACK strip's button", 0, true, TimelineLead::kOwn, false},
      {"Control+K is nothing", 'k', false, TimelineLead::kOwn, false},
  };
  for (const auto& s : steps) {
    if (s.button)
      fake.leads["jack"].handler(fake.leads["jack"].user);
    else if (s.key != 0)
      fake.pressKey(s.key, 0, kPnControl);
    else
      fake.clickLink();
    followLead();
    EXPECT_EQ(currentLead(), s.leads) << s.what;
    EXPECT_EQ(linkOn(), s.link) << s.what;
    EXPECT_EQ(fake.linkShown, s.link ? 1 : 0) << s.what;
    EXPECT_EQ(fake.leads["jack"].on, 0) << s.what;
    EXPECT_EQ(layoutEditing, 0) << s.what;
  }
  // Link turned on and off by its own call is the choice as well.
  toggleLink();
  followLead();
  EXPECT_EQ(currentLead(), TimelineLead::kLink);
  toggleLink();
  followLead();
  EXPECT_EQ(currentLead(), TimelineLead::kOwn);
}

// With every source off, Play and Stop are the drum machine's own, as they always were.
TEST_F(LeadChoiceTest, WithNoneLeadingTheTransportIsTheProgramsOwn) {
  fake.runTransport(kPnStop);
  followLead();
  EXPECT_FALSE(outputPlaying());
  fake.runTransport(kPnPlay);
  followLead();
  EXPECT_TRUE(outputPlaying());
  EXPECT_EQ(fake.transportShown, 1);
}

// MIDI clock in has its strip and Control+M; it too leads only through a JACK
// server, and choosing it turns Link off all the same.
TEST_F(LeadChoiceTest, MidiClockInHasItsStripAndKey) {
  ASSERT_EQ(fake.leads.count("midiClock"), 1u);
  EXPECT_EQ(fake.leads["midiClock"].word, "OFF");
  fake.pressKey('l', 0, kPnControl);
  followLead();
  ASSERT_EQ(currentLead(), TimelineLead::kLink);
  fake.pressKey('m', 0, kPnControl);
  followLead();
  EXPECT_EQ(currentLead(), TimelineLead::kOwn) << "no JACK server here: it cannot lead";
  EXPECT_FALSE(linkOn());
  EXPECT_EQ(fake.leads["midiClock"].on, 0);
  EXPECT_EQ(layoutEditing, 0);
}
