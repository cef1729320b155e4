// run() allocates nothing, takes no lock and opens no file, whatever comes
// in: the host's time with jumps, tempo changes and stops, ports moved, MIDI
// notes, a MIDI map's controllers, the panel's requests, a restored state, at the engine's
// rate and at others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lv2/TestHost.h"
#include "tests/support/CallWatch.h"

namespace {

// A run of cycles that puts everything run() does to work.
void exercise(TestInstance& plugin, std::vector<float>* out) {
  const double tempos[] = {125, 97.3, 300, 1};
  std::uint32_t cycle = 64;
  for (int round = 0; round < 40; ++round) {
    if (round % 5 == 0) plugin.report({cycle / 2, 1.0, round * 1.37, tempos[round / 5 % 4]});
    if (round % 7 == 3) plugin.report({0, 0.0, round * 1.0, 120});
    if (round % 11 == 4) plugin.control("masterVolume") = float(round) / 40;
    if (round % 13 == 6) plugin.control("seq2_05") = float(round % 2);
    if (round % 3 == 1) {
      plugin.midi(cycle / 3, 0x99, std::uint8_t(36 + round % 8), std::uint8_t(round % 2 * 100));
      plugin.midi(cycle / 2, 0x80, 36, 0);
    }
    plugin.midi(0, 0xB0, 7, std::uint8_t(round * 37 % 128));
    plugin.midi(cycle / 4, 0xB1, 6, std::uint8_t(round * 11 % 128));
    plugin.midi(cycle / 4, 0x90, 50, 100);
    plugin.run(cycle, out);
    cycle = cycle * 3 % 4093 + 1;
  }
}

}  // namespace

TEST(PluginRealtime, RunAllocatesNothingLocksNothingOpensNothing) {
  TestWorld world;
  for (double rate : {44100.0, 48000.0, 96000.0, 32000.0}) {
    TestInstance plugin(world, rate);
    ASSERT_TRUE(plugin.ok()) << rate;
    const std::string map =
        "vimbrel-midi-map 1\nmasterVolume cc 7 1\nfeedback nrpn 300 2\nmaster2 note 50 1\n";
    plugin.restoreText("// Sequence\r\nsequence0 = 10101010101010101010101010101010\r\n", &map);
    plugin.midi(0, 0xB1, 99, 2);
    plugin.midi(0, 0xB1, 98, 44);
    std::vector<float> out;
    out.reserve(1 << 20);
    allocations = locks = opens = 0;
    plugin.setWatch(&watching);
    exercise(plugin, &out);
    plugin.setWatch(nullptr);
    EXPECT_EQ(allocations.load(), 0) << rate << " Hz";
    EXPECT_EQ(locks.load(), 0) << rate << " Hz";
    EXPECT_EQ(opens.load(), 0) << rate << " Hz";
    EXPECT_GT(out.size(), 40000u);
  }
}
