// The render thread's part of the live path allocates nothing, takes no lock and opens nothing,
// whatever comes in: notes, Stop, Play, Play from the top, a stop timed ahead, the window's changes,
// and a controller's messages decided by a MIDI map: moves, pickups, learning and NRPNs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "midi/MidiControl.h"
#include "midi/MidiLink.h"
#include "output/LiveRenderer.h"
#include "output/MidiClockSource.h"
#include "tests/support/CallWatch.h"
#include "tests/support/EngineReset.h"

// Each cycle has two halves. The main loop's side changes the engine, gives orders and drains
// reports unwatched, then the render thread's four calls run with the counters on. Both halves run
// on this one thread, so the counts belong to the render calls alone.
TEST(LiveRealtime, CyclesAllocateNothingLockNothingOpenNothing) {
  std::unique_ptr<Engine> window = startupEngine();
  auto renderer = std::make_unique<LiveRenderer>(*window, true);
  MidiControl control(*window);
  std::string error;
  ASSERT_TRUE(control.loadText("vimbrel-midi-map 1\nbdPitchA cc 74 1\nfeedback cc14 1 1\n"
                               "delay nrpn 130 1\nmaster1 note 50 1\nplay cc 20 1\n",
                               &error))
      << error;
  renderer->setMidi(&control.link());
  std::vector<float> out(4096);
  MidiClockEvent clock[64];
  const LiveCommand commands[] = {LiveCommand::kStop, LiveCommand::kPlay, LiveCommand::kPlayFromTop};
  std::uint32_t frames = 64;
  int total = 0;
  int reported[4] = {};
  for (int cycle = 0; cycle < 400; ++cycle) {
    // The main loop's side, between cycles.
    if (cycle % 9 == 4) {
      window->master.bpm = float(60 + cycle % 200);
      window->sequence.steps[cycle % kSteps][cycle % 3] ^= 1;
      renderer->publish(*window);
    }
    // 23 leaves 2 when divided by 3, so the orders rotate: cycle 11 plays from the top, 34 plays,
    // 57 stops.
    if (cycle % 23 == 11) renderer->order({commands[cycle % 3], 0});
    if (cycle % 31 == 7) renderer->order({LiveCommand::kStop, 1});  // a moment long past
    if (cycle % 50 == 25) control.arm(midiTargetAt(std::size_t(cycle) % kEngineValueCount));
    // Reports come from the cycle before, and draining them here keeps the main loop's work out of
    // the watched part.
    MidiReport report;
    while (control.poll(&report)) reported[int(report.kind)]++;
    const std::uint64_t first = renderer->renderedSamples();
    // The first five are notes and a system exclusive message. The rest mostly answer the map
    // loaded above: controllers 1 and 33 are the high and low halves of cc14 1, and 99, 98 and 6
    // address NRPN 1 * 128 + 2 = 130 and set its value. Controller 80 is on no line of the map.
    // Positions are absolute stream samples, and the list is not in time order.
    const MidiInEvent midi[] = {{first + frames / 3, {0x90, 36, 100}, 3},
                                {first + frames / 2, {0x99, 38, 1}, 3},
                                {first + frames / 2, {0x80, 38, 0}, 3},
                                {first + frames - 1, {0x92, 42, 127}, 3},
                                {first, {0xF0, 0x7E, 0x7F}, 12},
                                {first + 1, {0xB0, 74, std::uint8_t(cycle % 128)}, 3},
                                {first + 2, {0xB0, 1, std::uint8_t(cycle * 7 % 128)}, 3},
                                {first + 2, {0xB0, 33, std::uint8_t(cycle % 128)}, 3},
                                {first + 3, {0xB0, 99, 1}, 3},
                                {first + 3, {0xB0, 98, 2}, 3},
                                {first + 4, {0xB0, 6, std::uint8_t(cycle * 3 % 128)}, 3},
                                {first + 4, {0x90, 50, 100}, 3},
                                {first + 5, {0xB0, 20, std::uint8_t(cycle % 2 * 127)}, 3},
                                {first + frames - 1, {0xB0, 80, 64}, 3}};
    LiveCycle c;
    c.firstSample = first;
    allocations = locks = opens = 0;
    // Switched on after the counters are cleared and the events built, and off again before the
    // assertions, so the test's own work is not counted.
    watching = true;
    renderer->cycleStarts(c);
    // One cycle in four takes the five unmapped messages, one takes all 14, and two take none, so
    // rendering without input is watched too.
    renderer->takeMidi(midi, cycle % 4 == 0 ? 5 : cycle % 4 == 1 ? 14 : 0);
    renderer->render(out.data(), frames);
    // Emptied every cycle, inside the watch because taking the clocks out is part of the render
    // thread's work.
    while (renderer->clockEvents(clock, 64) > 0) {
    }
    watching = false;
    ASSERT_EQ(allocations.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(locks.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(opens.load(), 0) << "cycle " << cycle;
    total += int(frames);
    // Block lengths jump about between 1 and 4093, so they always fit the 4096 samples of out: 64,
    // 321, 1606, 3938 and so on.
    frames = frames * 5 % 4093 + 1;
  }
  // Guards against a run that passes because it rendered next to nothing.
  EXPECT_GT(total, 400000);
  // The controller's messages were decided there: learned, moved, reported where they stood.
  for (int kind = 0; kind < 4; ++kind) EXPECT_GT(reported[kind], 0) << "report kind " << kind;
}

// Led by MIDI clock in: the clocks, Start, Stop, Song Position and Continue
// coming in, the line fitted and followed, cycle after cycle.
TEST(LiveRealtime, FollowingAMidiClockAllocatesNothingLocksNothingOpensNothing) {
  std::unique_ptr<Engine> window = startupEngine();
  auto renderer = std::make_unique<LiveRenderer>(*window, false);
  MidiClockSource source;
  source.restart(120.0);
  renderer->setTimeline(&source);
  std::vector<float> out(4096);
  MidiClockEvent clock[64];
  const std::uint32_t frames = 256;
  // 44100 * 60 / 120 / 24 clocks a beat = 918.75 samples, rounded up.
  const std::uint64_t tick = 919;  // 120 bpm
  std::uint64_t nextClock = 100;
  for (int cycle = 0; cycle < 2000; ++cycle) {
    const std::uint64_t first = renderer->renderedSamples();
    std::vector<MidiInEvent> midi;  // made before the watch
    midi.reserve(8);
    // Four rounds of 500 cycles: Start at 1, Stop at 300, Song Position at 310, Continue at 320.
    // The position is 4 + 1 * 128 = 132 sixteenths.
    if (cycle % 500 == 1) midi.push_back({first, {0xFA, 0, 0}, 1});
    if (cycle % 500 == 300) midi.push_back({first, {0xFC, 0, 0}, 1});
    if (cycle % 500 == 310) midi.push_back({first, {0xF2, 4, 1}, 3});
    if (cycle % 500 == 320) midi.push_back({first, {0xFB, 0, 0}, 1});
    // The remainder term makes the spacing uneven: 100, 1037, 1965, 2929. From cycle 450 of a
    // round the clocks fall silent, but nextClock still advances, so they resume at the current
    // sample and not in a burst of old ones.
    for (; nextClock < first + frames; nextClock += tick + (nextClock % 7) * 9)
      if (cycle % 500 < 450) midi.push_back({nextClock, {0xF8, 0, 0}, 1});
    LiveCycle c;
    c.firstSample = first;
    allocations = locks = opens = 0;
    watching = true;
    renderer->cycleStarts(c);
    renderer->takeMidi(midi.data(), std::uint32_t(midi.size()));
    renderer->render(out.data(), frames);
    while (renderer->clockEvents(clock, 64) > 0) {
    }
    watching = false;
    ASSERT_EQ(allocations.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(locks.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(opens.load(), 0) << "cycle " << cycle;
  }
  // Without this, the zero counts could come from a run in which no clock was ever followed.
  EXPECT_GT(source.follower().fitted(), 100);
}
