// The render thread's part of the live path allocates nothing, takes no lock and opens nothing,
// whatever comes in: notes, Stop, Play, Play from the top, a stop timed ahead, the window's changes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "output/LiveRenderer.h"
#include "tests/support/CallWatch.h"
#include "tests/support/EngineReset.h"

TEST(LiveRealtime, CyclesAllocateNothingLockNothingOpenNothing) {
  std::unique_ptr<Engine> window = startupEngine();
  auto renderer = std::make_unique<LiveRenderer>(*window, true);
  std::vector<float> out(4096);
  MidiClockEvent clock[64];
  const LiveCommand commands[] = {LiveCommand::kStop, LiveCommand::kPlay, LiveCommand::kPlayFromTop};
  std::uint32_t frames = 64;
  int total = 0;
  for (int cycle = 0; cycle < 400; ++cycle) {
    // The main loop's side, between cycles.
    if (cycle % 9 == 4) {
      window->master.bpm = float(60 + cycle % 200);
      window->sequence.steps[cycle % kSteps][cycle % 3] ^= 1;
      renderer->publish(*window);
    }
    if (cycle % 23 == 11) renderer->order({commands[cycle % 3], 0});
    if (cycle % 31 == 7) renderer->order({LiveCommand::kStop, 1});  // a moment long past
    const std::uint64_t first = renderer->renderedSamples();
    const MidiInEvent midi[] = {{first + frames / 3, {0x90, 36, 100}, 3},
                                {first + frames / 2, {0x99, 38, 1}, 3},
                                {first + frames / 2, {0x80, 38, 0}, 3},
                                {first + frames - 1, {0x92, 42, 127}, 3},
                                {first, {0xF0, 0x7E, 0x7F}, 12}};
    LiveCycle c;
    c.firstSample = first;
    allocations = locks = opens = 0;
    watching = true;
    renderer->cycleStarts(c);
    renderer->takeMidi(midi, cycle % 4 == 0 ? 5 : 0);
    renderer->render(out.data(), frames);
    while (renderer->clockEvents(clock, 64) > 0) {
    }
    watching = false;
    ASSERT_EQ(allocations.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(locks.load(), 0) << "cycle " << cycle;
    ASSERT_EQ(opens.load(), 0) << "cycle " << cycle;
    total += int(frames);
    frames = frames * 5 % 4093 + 1;
  }
  EXPECT_GT(total, 400000);
}
