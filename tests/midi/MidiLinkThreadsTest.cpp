// The live path's MIDI hand-over on two threads: the render thread deciding a controller's
// messages while the main loop publishes its records, arms, forgets and takes the reports.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/EngineState.h"
#include "midi/MidiControl.h"
#include "output/LiveRenderer.h"

TEST(MidiLinkThreads, TheWindowEndsWithEveryMoveTheRenderThreadMade) {
  auto window = std::make_unique<Engine>();
  MidiControl control(*window);
  std::string error;
  ASSERT_TRUE(control.loadText("vimbrel-midi-map 1\nfeedback cc 10 1\ndelay cc14 3 1\n", &error))
      << error;
  LiveRenderer renderer(*window, true);
  renderer.setMidi(&control.link());
  std::atomic<bool> done{false};
  std::thread render([&] {
    std::vector<float> out(256);
    for (std::uint32_t cycle = 0; cycle < 3000; ++cycle) {
      LiveCycle c;
      c.firstSample = renderer.renderedSamples();
      renderer.cycleStarts(c);
      const std::uint64_t at = renderer.renderedSamples();
      const auto v = std::uint8_t(cycle % 256 < 128 ? cycle % 128 : 255 - cycle % 256);
      const MidiInEvent midi[] = {{at + 3, {0xB0, 10, v}, 3},
                                  {at + 9, {0xB0, 3, v}, 3},
                                  {at + 9, {0xB0, 35, std::uint8_t(cycle % 128)}, 3},
                                  {at + 20, {0xB0, 77, v}, 3}};
      renderer.takeMidi(midi, 4);
      renderer.render(out.data(), 256);
    }
    done.store(true);
  });
  // The main loop, passes until the render thread ends: reports taken, the
  // records published, another value moved by hand, learning armed and answered.
  int learned = 0, moved = 0;
  for (int pass = 0; !done.load(); ++pass) {
    for (MidiReport r; control.poll(&r);) {
      if (r.kind == MidiReport::Kind::Learned) ++learned;
      if (r.kind == MidiReport::Kind::Moved) ++moved;
    }
    if (pass % 7 == 0) window->master.gain[pass % 4] = float(pass % 100) / 100.0f;
    if (pass % 50 == 0) control.arm(midiTargetAt(std::size_t(pass / 50) % 20));
    renderer.publish(*window);
    std::this_thread::yield();
  }
  render.join();
  // Once more, on this thread now: moves the window has not taken, then its
  // records with a hand's change published before it takes them.
  {
    std::vector<float> out(256);
    const std::uint64_t at = renderer.renderedSamples();
    const MidiInEvent midi[] = {{at + 1, {0xB0, 10, 0}, 3},   {at + 2, {0xB0, 10, 127}, 3},
                                {at + 3, {0xB0, 10, 93}, 3},  {at + 4, {0xB0, 3, 0}, 3},
                                {at + 5, {0xB0, 3, 127}, 3},  {at + 6, {0xB0, 3, 41}, 3}};
    LiveCycle c;
    c.firstSample = at;
    renderer.cycleStarts(c);
    renderer.takeMidi(midi, 6);
    renderer.render(out.data(), 256);
    window->master.gain[0] = 0.123f;
    renderer.publish(*window);
    c.firstSample = renderer.renderedSamples();
    renderer.cycleStarts(c);
    ASSERT_EQ(renderer.engine().master.gain[0], 0.123f);
  }
  for (MidiReport r; control.poll(&r);) {
    if (r.kind == MidiReport::Kind::Moved) ++moved;
  }
  // The render thread's values stand as its own moves left them, over the
  // window's older records, and the window holds them too.
  EXPECT_GT(moved, 0);
  EXPECT_EQ(renderer.engine().delay.feedback, window->delay.feedback);
  EXPECT_EQ(renderer.engine().delay.delay, window->delay.delay);
  std::printf("[ figure ] %d moves, %d bindings learned on the render thread\n", moved, learned);
}
