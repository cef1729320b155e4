// The plug-in's control ports: symbols a host takes, and values as LV2 has them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "lv2/PortTable.h"

namespace {

// Refuses an empty string before s[0] is read. The casts are needed because the cctype calls are
// undefined for a negative char. "seq2_04" passes; "seq2-04" fails at the hyphen and "2seq" at its
// first digit.
bool isLv2Symbol(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

// Every name of the value table makes a symbol of its own that a host accepts.
TEST(ControlPorts, SymbolsAreLv2SymbolsEachOnce) {
  const auto& ports = controlPorts();
  ASSERT_EQ(ports.size(), kControlPortCount);
  std::set<std::string> symbols;
  for (const ControlPort& port : ports) {
    EXPECT_TRUE(isLv2Symbol(port.symbol)) << port.symbol;
    // insert() gives second as false for a symbol already in the set, so a repeat is reported by
    // name.
    EXPECT_TRUE(symbols.insert(port.symbol).second) << port.symbol << " twice";
  }
  // Cells lie step by step, five tracks to a step: index 22 is step 4, track 2.
  EXPECT_EQ(ports[4 * 5 + 2].symbol, "seq2_04");
}

TEST(PortFields, TogglesAreOnAboveZeroAndFloatsPassBitForBit) {
  SequenceParams sequence{};
  MasterParams master{};
  DrumParams bass{}, snare{};
  DelayParams delay{};
  const ParamRecords records{&sequence, &master, &bass, &snare, &delay};
  const auto& ports = controlPorts();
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
    // Reads back the stored 0 or 1, not what was written: 2.0 comes back as 1.0.
    EXPECT_EQ(readField(cell, records), float(t.cell));
  }
  for (float v : {0.0f, 0.123456789f, 1.5f, -0.0f, 120.3f}) {
    writeField(volume, records, v);
    // Compares bytes because -0.0f == 0.0f would hide a lost sign.
    EXPECT_EQ(std::memcmp(&master.volume, &v, sizeof v), 0) << v;
  }
}
