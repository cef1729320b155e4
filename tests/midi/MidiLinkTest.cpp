// The main loop's MIDI control and the render thread's end, one step at a time on one thread.
#include "midi/MidiControl.h"

#include <gtest/gtest.h>

#include "engine/EngineState.h"
#include "midi/MidiLink.h"

namespace {
MidiTarget named(const char* name) {
  MidiTarget t;
  EXPECT_TRUE(midiTargetNamed(name, &t)) << name;
  return t;
}

// The render thread's side: its own engine, as the live renderer keeps it.
struct RenderSide {
  Engine engine;
  MidiLink& link;
  explicit RenderSide(MidiLink& l) : link(l) { link.startFrom(paramRecords(engine)); }
  bool send(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint64_t sample = 0) {
    const std::uint8_t bytes[3] = {a, b, c};
    return link.respond(bytes, 3, sample, paramRecords(engine));
  }
  // A snapshot of the window's records, as the live renderer takes one.
  void take(const Engine& window, std::uint64_t seen) {
    Engine next = window;
    link.recordsArrive(paramRecords(next), seen);
    engine.sequence = next.sequence;
    engine.master = next.master;
    engine.bassDrum = next.bassDrum;
    engine.snareDrum = next.snareDrum;
    engine.delay = next.delay;
    link.recordsTaken(paramRecords(engine));
  }
};
}  // namespace

TEST(MidiControl, LearnsOnTheRenderThreadAndTheMainLoopHoldsTheBinding) {
  Engine window;
  MidiControl control(window);
  RenderSide render(control.link());
  control.arm(named("bdReso"));
  EXPECT_EQ(control.armed(), named("bdReso"));
  render.link.cycleStarts();
  EXPECT_FALSE(render.send(0xB0, 74, 100));  // learned, moving nothing
  // A records or map snapshot from before the report arrives: the binding holds.
  render.link.publish({MidiMap{}, int(midiTargetIndex(named("bdReso"))), 1, 0});
  render.link.cycleStarts();
  EXPECT_EQ(render.link.responder().map().of(named("bdReso")),
            (MidiBinding{MidiBinding::Kind::Control, 0, 74}));
  EXPECT_EQ(render.link.responder().armed(), -1);  // that arming was answered
  MidiReport r;
  ASSERT_TRUE(control.poll(&r));
  EXPECT_EQ(r.kind, MidiReport::Kind::Learned);
  EXPECT_EQ(r.target, named("bdReso"));
  EXPECT_FALSE(control.poll(&r));
  EXPECT_FALSE(control.armed());
  EXPECT_EQ(control.bindingWords(named("bdReso")), "CC 74 on channel 1");
  EXPECT_EQ(control.text(), "vimbrel-midi-map 1\n# target  message  number  channel\nbdReso cc 74 1\n");
  render.link.cycleStarts();
  EXPECT_EQ(render.link.responder().map().of(named("bdReso")).number, 74);
  control.forget(named("bdReso"));
  render.link.cycleStarts();
  EXPECT_FALSE(render.link.responder().map().of(named("bdReso")).bound());
}

TEST(MidiControl, AMoveTheWindowHasNotTakenSurvivesItsOlderRecords) {
  Engine window;
  MidiControl control(window);
  std::string error;
  ASSERT_TRUE(control.loadText("vimbrel-midi-map 1\nfeedback cc 10 1\n", &error)) << error;
  RenderSide render(control.link());
  render.link.cycleStarts();
  render.send(0xB0, 10, 0);
  ASSERT_TRUE(render.send(0xB0, 10, 64));
  const float moved = render.engine.delay.feedback;
  EXPECT_EQ(moved, float(64.0 / 127.0));
  // The window publishes before it took the reports: the move stays.
  render.take(window, control.movesTaken());
  EXPECT_EQ(render.engine.delay.feedback, moved);
  EXPECT_TRUE(render.link.responder().pickup(int(midiTargetIndex(named("feedback")))).caught);
  // The main loop takes them: the value is in its engine, with the one before.
  MidiReport r;
  std::vector<MidiReport::Kind> kinds;
  while (control.poll(&r)) {
    kinds.push_back(r.kind);
    if (r.kind == MidiReport::Kind::Moved) {
      EXPECT_EQ(r.value, moved);
      EXPECT_EQ(r.previous, 0.0f);
    }
  }
  EXPECT_EQ(kinds, (std::vector<MidiReport::Kind>{MidiReport::Kind::Pickup,
                                                  MidiReport::Kind::Moved}));
  EXPECT_EQ(window.delay.feedback, moved);
  EXPECT_TRUE(control.pickupOf(named("feedback")).caught);
  // Now a hand moves it: the snapshot has seen the move, so the hand wins and the catch goes.
  window.delay.feedback = 0.25f;
  render.take(window, control.movesTaken());
  EXPECT_EQ(render.engine.delay.feedback, 0.25f);
  EXPECT_FALSE(render.link.responder().pickup(int(midiTargetIndex(named("feedback")))).caught);
  EXPECT_FALSE(render.send(0xB0, 10, 100));
  EXPECT_EQ(render.engine.delay.feedback, 0.25f);
}

TEST(MidiControl, WorksWithNothingArriving) {
  Engine window;
  MidiControl control(window);
  std::string error;
  EXPECT_FALSE(control.loadText("vimbrel-midi-map 1\nbogus cc 1 1\n", &error));
  EXPECT_EQ(error, "line 2: no value named 'bogus'");
  ASSERT_TRUE(control.loadText("vimbrel-midi-map 1\nplay note 60 1\nmaster0 note 36 10\n", &error));
  control.arm(named("stop"));
  control.cancelLearning();
  EXPECT_FALSE(control.armed());
  EXPECT_EQ(control.bindingWords(named("master0")), "note 36 (C2) on channel 10");
  MidiReport r;
  EXPECT_FALSE(control.poll(&r));
  // A refused text leaves the map as it was.
  EXPECT_FALSE(control.loadText("vimbrel-midi-map 1\nplay note 60 1\nplay note 61 1\n", &error));
  EXPECT_EQ(control.bindingOf(named("play")).number, 60);
  EXPECT_EQ(control.bindingOf(named("master0")).number, 36);
}
