// The plug-in's control ports against the panel's bound controls: the same
// fields in the same order, under the same names and words, with the ranges
// the controls keep.
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "lv2/PortTable.h"
#include "panel/ControlSet.h"
#include "tests/app/AppFixture.h"

namespace {

// Points at the global records themselves, so that the addresses found through them can be
// compared with the targets the panel's controls were bound to.
ParamRecords globalRecords() { return {&Sequence, &Master, &BassDrum, &SnareDrum, &Delay}; }

// Letters, digits and underscores, with no digit first: "seq2_04" passes, while "seq2-04" fails on
// its hyphen. The casts matter because the ctype calls are undefined for a negative char.
bool isLv2Symbol(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

TEST_F(AppTest, EveryBoundControlIsAPortInTheOrderOfTheControls) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  const auto& ports = controlPorts();
  ASSERT_EQ(ports.size(), kControlPortCount);
  // Moves on only for calls that bind a value, so a control added, dropped or reordered on one
  // side shows up as a mismatch.
  std::size_t next = 0;
  std::set<std::string> symbols;
  for (const FakeCall& call : fake.calls) {
    const bool toggle = call.op == "PnAddCheckButton";
    const bool fraction = call.op == "PnAddKnob" || call.op == "PnAddFader";
    const bool tempo = call.op == "PnAddSpinner";
    if (!toggle && !fraction && !tempo) continue;
    ASSERT_LT(next, ports.size()) << call.name << " has no port";
    const ControlPort& port = ports[next++];
    EXPECT_EQ(port.name, call.name);
    EXPECT_EQ(port.words, fake.words[call.name]) << call.name;
    // Compares addresses, not values: two fields that happen to hold the same number would
    // otherwise pass for each other.
    const void* field = port.field.isInt ? static_cast<const void*>(intField(port.field, globalRecords()))
                                         : floatField(port.field, globalRecords());
    EXPECT_EQ(field, call.target) << call.name << " writes another field";
    EXPECT_EQ(port.field.isInt, toggle) << call.name;
    if (tempo) {
      EXPECT_EQ(port.kind, PortKind::Tempo);
      EXPECT_EQ(port.minimum, call.minimum);
      EXPECT_EQ(port.maximum, call.maximum);
    } else {
      EXPECT_EQ(port.kind, toggle ? PortKind::Toggle : PortKind::Fraction) << call.name;
      EXPECT_EQ(port.minimum, 0.0f);
      EXPECT_EQ(port.maximum, 1.0f);
    }
    EXPECT_TRUE(isLv2Symbol(port.symbol)) << port.symbol;
    EXPECT_TRUE(symbols.insert(port.symbol).second) << port.symbol << " twice";
  }
  // The loop catches a control without a port; this catches the reverse.
  EXPECT_EQ(next, ports.size()) << "a port that no control is bound to";
}

TEST(PortFields, TogglesAreOnAboveZeroAndFloatsPassBitForBit) {
  SequenceParams sequence{};
  MasterParams master{};
  DrumParams bass{}, snare{};
  DelayParams delay{};
  const ParamRecords records{&sequence, &master, &bass, &snare, &delay};
  const auto& ports = controlPorts();
  // Cells run step by step, five to a step, so index 4 * 5 + 2 = 22 is steps[4][2]; the name puts
  // the row before the step.
  const PortField cell = ports[4 * 5 + 2].field;  // seq2-04
  const PortField volume = ports[5 * kSteps + 8].field;
  ASSERT_EQ(ports[4 * 5 + 2].name, "seq2-04");
  ASSERT_EQ(ports[5 * kSteps + 8].name, "masterVolume");
  const struct {
    float value;
    int cell;
  } toggles[] = {{1.0f, 1}, {0.0f, 0}, {0.5f, 1}, {-1.0f, 0}, {-0.0f, 0}, {2.0f, 1}};
  for (const auto& t : toggles) {
    writeField(cell, records, t.value);
    EXPECT_EQ(sequence.steps[4][2], t.cell) << t.value;
    EXPECT_EQ(readField(cell, records), float(t.cell));
  }
  for (float v : {0.0f, 0.123456789f, 1.5f, -0.0f, 120.3f}) {
    writeField(volume, records, v);
    // Compares bytes because == takes -0.0 and 0.0 as equal. The 1.5 must arrive unchanged too, so
    // writeField may not clamp.
    EXPECT_EQ(std::memcmp(&master.volume, &v, sizeof v), 0) << v;
  }
}
