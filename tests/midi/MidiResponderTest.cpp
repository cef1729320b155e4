// A controller's messages decoded and applied: 7-bit, 14-bit pairs, NRPN, notes, learning, pickup.
#include "midi/MidiResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineState.h"

namespace {

// The same index serves the value table, the responder's pickups and its arming, so the tests name
// a target once and use the number everywhere.
std::size_t indexOf(const char* name) {
  MidiTarget t;
  EXPECT_TRUE(midiTargetNamed(name, &t)) << name;
  return midiTargetIndex(t);
}

// One engine with a responder on it, and each action reported through send() and end() in order. A
// test that changes a value with set() calls noticeValues() itself, as set() writes to the engine
// without telling the responder.
struct Rig {
  Engine engine;
  MidiResponder responder;
  std::vector<MidiAction> actions;

  // The map goes in first, then the pickups are reset against the values the engine starts with.
  explicit Rig(const MidiMap& map) {
    responder.setMap(map);
    responder.resetPickups(paramRecords(engine));
  }
  // Takes one message of at most three bytes, the size of the buffer. The responder fills the
  // front of out and returns how many actions it wrote, so only those k are kept.
  void send(std::initializer_list<std::uint8_t> bytes, std::uint64_t sample = 0) {
    std::uint8_t b[3] = {};
    std::size_t n = 0;
    for (std::uint8_t x : bytes) b[n++] = x;
    MidiAction out[MidiResponder::kMaxActions];
    const int k = responder.respond(b, std::uint32_t(n), sample, paramRecords(engine), out);
    actions.insert(actions.end(), out, out + k);
  }
  // Tells the responder that the run of messages is over. A controller number that was held back
  // in case its low half followed is settled here, and the action for it comes out of this call.
  void end() {
    MidiAction out[MidiResponder::kMaxActions];
    const int k = responder.endOfMessages(out);
    actions.insert(actions.end(), out, out + k);
  }
  // Reads whole-number and float fields alike as a float, so that one expected type serves steps,
  // tempo and knobs. The name must be one that has a place in the value table.
  float value(const char* name) {
    const EngineValue& v = kEngineValues[indexOf(name)];
    return v.field.isInt ? float(*intField(v, paramRecords(engine)))
                         : *floatField(v, paramRecords(engine));
  }
  // Changes the value as something other than the controller would. For a whole-number field the
  // cast drops the fraction.
  void set(const char* name, float x) {
    const EngineValue& v = kEngineValues[indexOf(name)];
    if (v.field.isInt)
      *intField(v, paramRecords(engine)) = int(x);
    else
      *floatField(v, paramRecords(engine)) = x;
  }
};

// Builds a map from names and bindings. A binding the map refuses fails the test under its
// target's name, since the messages sent later would then drive nothing.
MidiMap mapOf(std::initializer_list<std::pair<const char*, MidiBinding>> entries) {
  MidiMap map;
  for (const auto& [name, binding] : entries) {
    MidiTarget t;
    EXPECT_TRUE(midiTargetNamed(name, &t));
    EXPECT_TRUE(map.bind(t, binding)) << name;
  }
  return map;
}

using K = MidiBinding::Kind;

// The value at position v of top, worked out in double and rounded to float once at the end, as
// the tests compare for exact equality. Feedback runs from 0 to 1, so 64 of 127 gives 64 / 127,
// about 0.5039. It does not round to whole numbers, which is why tempo and steps have their
// results written out.
float exact(const char* name, double v, double top) {
  const EngineValue& e = kEngineValues[indexOf(name)];
  return float(double(e.minimum) + (double(e.maximum) - double(e.minimum)) * v / top);
}

}  // namespace

// Each message stream, once caught, lands its value exactly as the range's arithmetic says.
TEST(MidiResponder, DecodesEachKindOfMessageIntoItsValue) {
  struct Case {
    const char* what;
    MidiBinding binding;
    const char* target;
    std::vector<std::vector<std::uint8_t>> messages;  // the first catches (from 0), the rest move
    float expected;
  };
  // A 14-bit value is the high half times 128 plus the low: 64 and 5 make 8197 of 16383. NRPN
  // numbers are put together likewise, 7 * 128 + 104 = 1000. Tempo positions 52 and 54 stand for
  // about 123.4 and 128.1 beats, so a start tempo between them is passed by the second message and
  // the third can move it. Steps need no catching: a single 64 turns one on. The track's enable
  // starts at 1, so one note-on leaves 0, and a note-off between two note-ons does not count as a
  // flip.
  const std::vector<Case> cases = {
      {"7-bit CC", {K::Control, 0, 74}, "bdPitchA", {{0xB0, 74, 0}, {0xB0, 74, 100}},
       exact("bdPitchA", 100, 127)},
      {"7-bit CC on channel 16 ignores channel 1", {K::Control, 15, 74}, "bdPitchA",
       {{0xBF, 74, 0}, {0xBF, 74, 90}, {0xB0, 74, 10}}, exact("bdPitchA", 90, 127)},
      {"7-bit CC 7 ignores the LSB CC 39", {K::Control, 0, 7}, "feedback",
       {{0xB0, 7, 0}, {0xB0, 7, 64}, {0xB0, 39, 100}}, exact("feedback", 64, 127)},
      {"14-bit pair, MSB then LSB", {K::Control14, 0, 7}, "feedback",
       {{0xB0, 7, 0}, {0xB0, 39, 0}, {0xB0, 7, 64}, {0xB0, 39, 5}},
       exact("feedback", 64 * 128 + 5, 16383)},
      {"14-bit pair: an MSB alone clears the low bits", {K::Control14, 0, 7}, "feedback",
       {{0xB0, 7, 0}, {0xB0, 7, 64}, {0xB0, 39, 5}, {0xB0, 7, 70}},
       exact("feedback", 70 * 128, 16383)},
      {"NRPN 1000: 99, 98, then data entry 6 and 38", {K::Nrpn, 1, 1000}, "delay",
       {{0xB1, 99, 7}, {0xB1, 98, 104}, {0xB1, 6, 0}, {0xB1, 38, 0}, {0xB1, 6, 100},
        {0xB1, 38, 3}},
       exact("delay", 100 * 128 + 3, 16383)},
      {"NRPN: another parameter's data drives nothing", {K::Nrpn, 1, 1000}, "delay",
       {{0xB1, 99, 7}, {0xB1, 98, 104}, {0xB1, 6, 0}, {0xB1, 6, 50}, {0xB1, 98, 105},
        {0xB1, 6, 120}},
       exact("delay", 50 * 128, 16383)},
      {"NRPN: a registered parameter selected takes the data entry", {K::Nrpn, 1, 1000},
       "delay",
       {{0xB1, 99, 7}, {0xB1, 98, 104}, {0xB1, 6, 0}, {0xB1, 6, 50}, {0xB1, 101, 0},
        {0xB1, 100, 0}, {0xB1, 6, 120}},
       exact("delay", 50 * 128, 16383)},
      {"tempo in whole beats over 1..300", {K::Control, 0, 20}, "masterBpm",
       {{0xB0, 20, 52}, {0xB0, 20, 54}, {0xB0, 20, 127}}, 300.0f},
      {"tempo rounds to the nearest beat", {K::Control, 0, 20}, "masterBpm",
       {{0xB0, 20, 52}, {0xB0, 20, 54}, {0xB0, 20, 100}}, 236.0f},  // 1 + 299 * 100 / 127 = 236.4
      {"a step is on from 64", {K::Control, 0, 21}, "seq1-03", {{0xB0, 21, 64}}, 1.0f},
      {"a step is off below 64", {K::Control, 0, 21}, "seq1-03",
       {{0xB0, 21, 64}, {0xB0, 21, 63}}, 0.0f},
      {"a note flips a track's enable", {K::Note, 9, 50}, "master2", {{0x99, 50, 100}}, 0.0f},
      {"a note flips it twice", {K::Note, 9, 50}, "master2", {{0x99, 50, 100}, {0x89, 50, 0},
                                                              {0x99, 50, 1}}, 1.0f},
      {"velocity 0 is a note-off", {K::Note, 9, 50}, "master2", {{0x99, 50, 0}}, 1.0f},
  };
  // Each case gets a new rig, so no catch, half-received pair or selected NRPN carries over to the
  // next. Only the value after the last message is checked; messages that must be ignored
  // therefore come last, where a wrong reaction would show.
  for (const Case& c : cases) {
    Rig rig(mapOf({{c.target, c.binding}}));
    for (const auto& m : c.messages) {
      std::uint8_t b[3] = {m[0], m[1], m[2]};
      MidiAction out[MidiResponder::kMaxActions];
      rig.responder.respond(b, 3, 0, paramRecords(rig.engine), out);
    }
    EXPECT_EQ(rig.value(c.target), c.expected) << c.what;
  }
}

// Far from a value, the controller moves nothing until it reaches or passes it.
TEST(MidiResponder, PickupTakesOverOnlyWhereTheControllerMeetsTheValue) {
  struct Case {
    const char* what;
    float start;
    std::vector<std::uint8_t> positions;
    std::vector<bool> caughtAfter;  // after each position
  };
  // The start of 0.5 lies between two positions, 63 / 127 = 0.4961 and 64 / 127 = 0.5039. Going up
  // it is therefore caught at 64, and coming down not at 64 but at 63. The jump from 10 to 120
  // meets no position near it, yet passes over it. A first message of 70 has no earlier position
  // to have come from, so it cannot tell that it passed anything.
  const std::vector<Case> cases = {
      {"from below, reaching it", 0.5f, {10, 40, 63, 64, 70}, {false, false, false, true, true}},
      {"from above", 0.5f, {120, 90, 64, 63}, {false, false, false, true}},
      {"passing over in one jump", 0.5f, {10, 120}, {false, true}},
      {"landing on it exactly", 100.0f / 127.0f, {20, 100, 101}, {false, true, true}},
      {"the first message never passes (nothing before it)", 0.5f, {70}, {false}},
  };
  for (const Case& c : cases) {
    Rig rig(mapOf({{"feedback", {K::Control, 0, 10}}}));
    rig.set("feedback", c.start);
    rig.responder.noticeValues(paramRecords(rig.engine));
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      rig.send({0xB0, 10, c.positions[i]});
      const bool caught = rig.responder.pickup(int(indexOf("feedback"))).caught;
      EXPECT_EQ(caught, c.caughtAfter[i]) << c.what << ", position " << i;
      // The message that catches the value also moves it, to its own position; before that the
      // value must stay exactly at the start.
      EXPECT_EQ(rig.value("feedback"), caught ? exact("feedback", c.positions[i], 127) : c.start)
          << c.what << ", position " << i;
    }
    // Every message reported where the controller stood until it caught.
    std::size_t pickups = 0;
    for (const MidiAction& a : rig.actions)
      if (a.kind == MidiAction::Kind::Pickup) ++pickups;
    std::size_t uncaught = 0;
    while (uncaught < c.caughtAfter.size() && !c.caughtAfter[uncaught]) ++uncaught;
    // The catching message reports a pickup too, hence the + 1: from below, three misses and the
    // catch make four, and the fifth message reports none. The minimum covers the case that is not
    // caught at all, with one message and one pickup.
    EXPECT_EQ(pickups, std::min(uncaught + 1, c.positions.size())) << c.what;
  }
}

TEST(MidiResponder, AValueChangedByOtherMeansIsLetGoUntilCaughtAgain) {
  Rig rig(mapOf({{"feedback", {K::Control, 0, 10}}}));
  rig.send({0xB0, 10, 0});  // caught at 0, where the value starts
  rig.send({0xB0, 10, 20});
  ASSERT_EQ(rig.value("feedback"), exact("feedback", 20, 127));
  rig.set("feedback", 0.75f);  // a hand, an undo, a load
  // The responder finds 0.75 where the controller had left 20 / 127, about 0.157, and gives up its
  // catch.
  rig.responder.noticeValues(paramRecords(rig.engine));
  // From 20 to 30 the controller travels from 0.157 to 0.236, which does not reach 0.75, so the
  // other change stands.
  rig.send({0xB0, 10, 30});
  EXPECT_EQ(rig.value("feedback"), 0.75f);
  rig.send({0xB0, 10, 96});  // 0.7559: passes 0.75
  EXPECT_EQ(rig.value("feedback"), exact("feedback", 96, 127));
  // A value the controller itself left is not another's change.
  rig.responder.noticeValues(paramRecords(rig.engine));
  // The controller still holds the value, so it follows at once even over the long way from 96
  // down to 10.
  rig.send({0xB0, 10, 10});
  EXPECT_EQ(rig.value("feedback"), exact("feedback", 10, 127));
}

// Learning binds the next message that can drive the target, and moves nothing with it.
TEST(MidiResponder, LearningBindsTheNextFittingMessageAndMovesNothing) {
  struct Case {
    const char* what;
    const char* target;
    std::vector<std::vector<std::uint8_t>> messages;
    bool end;  // the run of messages ends after them
    MidiBinding learned;
  };
  // A controller below 32 may be the high half of a pair, so learning waits for what follows: CC
  // 33, which is 1 + 32, makes it a pair, while another controller or the end of the run leaves it
  // at 7 bits. CC 74 and CC 80 cannot be a high half and are learned at once. For the NRPN, 99 and
  // 98 only select the number, 1 * 128 + 2 = 130, and the data entry after them completes it. A
  // message that does not fit the target leaves the arming in place for the next one.
  const std::vector<Case> cases = {
      {"a CC", "bdReso", {{0xB2, 74, 90}}, false, {K::Control, 2, 74}},
      {"an MSB and its LSB: a pair", "bdReso", {{0xB0, 1, 90}, {0xB0, 33, 5}}, false,
       {K::Control14, 0, 1}},
      {"an MSB alone at the run's end: 7 bits", "bdReso", {{0xB0, 1, 90}}, true,
       {K::Control, 0, 1}},
      {"an MSB followed by another controller: 7 bits", "bdReso", {{0xB0, 1, 90}, {0xB0, 2, 5}},
       false, {K::Control, 0, 1}},
      {"an NRPN", "bdReso", {{0xB3, 99, 1}, {0xB3, 98, 2}, {0xB3, 6, 64}}, false,
       {K::Nrpn, 3, 130}},
      {"a note is no knob's: the CC after it is", "bdReso", {{0x90, 60, 100}, {0xB0, 80, 1}},
       false, {K::Control, 0, 80}},
      {"a note for a step", "seq0-05", {{0x99, 36, 100}}, false, {K::Note, 9, 36}},
      {"a note for play", "play", {{0x90, 60, 100}}, false, {K::Note, 0, 60}},
      {"a note-off is nothing to learn", "play", {{0x80, 60, 0}, {0x90, 61, 1}}, false,
       {K::Note, 0, 61}},
  };
  for (const Case& c : cases) {
    Rig rig(MidiMap{});
    const Engine before = rig.engine;
    rig.responder.arm(int(indexOf(c.target)));
    for (const auto& m : c.messages) rig.send({m[0], m[1], m[2]});
    if (c.end) rig.end();
    // Exactly one action, though some cases send two or three messages: no pickup or move may be
    // reported beside the learning. The test stops here otherwise, as the lines below read the
    // first action.
    ASSERT_EQ(rig.actions.size(), 1u) << c.what;
    EXPECT_EQ(rig.actions[0].kind, MidiAction::Kind::Learned) << c.what;
    EXPECT_EQ(rig.actions[0].target, indexOf(c.target)) << c.what;
    EXPECT_EQ(rig.actions[0].binding, c.learned) << c.what;
    // -1 means that nothing is armed. One arming learns one binding, so later messages are not
    // learned over it.
    EXPECT_EQ(rig.responder.armed(), -1) << c.what;
    EXPECT_EQ(rig.responder.map().of(midiTargetAt(indexOf(c.target))), c.learned) << c.what;
    // Whole records are compared, not just the armed target, so a message that moved some other
    // value in them would show as well.
    EXPECT_EQ(std::memcmp(&before.sequence, &rig.engine.sequence, sizeof before.sequence), 0);
    EXPECT_EQ(std::memcmp(&before.bassDrum, &rig.engine.bassDrum, sizeof before.bassDrum), 0);
  }
}

// One message drives one target at most. Learning a message that is already bound gives it to the
// armed target and leaves the former one unbound, where the map's text would refuse the same
// clash.
TEST(MidiResponder, LearningABoundMessageMovesItsBinding) {
  Rig rig(mapOf({{"bdReso", {K::Control, 0, 74}}, {"sdReso", {K::Control14, 0, 3}}}));
  rig.responder.arm(int(indexOf("feedback")));
  rig.send({0xB0, 74, 1});
  EXPECT_EQ(rig.responder.map().of(midiTargetAt(indexOf("feedback"))),
            (MidiBinding{K::Control, 0, 74}));
  EXPECT_FALSE(rig.responder.map().of(midiTargetAt(indexOf("bdReso"))).bound());
  // CC 35, the low half of the pair on CC 3, leaves the pair too.
  rig.responder.arm(int(indexOf("delay")));
  rig.send({0xB0, 35, 1});
  EXPECT_FALSE(rig.responder.map().of(midiTargetAt(indexOf("sdReso"))).bound());
}

// A note-on presses play and its note-off does nothing. A controller presses only as it rises: 127
// presses stop, 120 while still held does not, and after the fall to 0 the next 127 presses again.
// That makes three presses out of six messages.
TEST(MidiResponder, TransportButtonsArePressedByNotesAndRisingControllers) {
  Rig rig(mapOf({{"play", {K::Note, 0, 60}}, {"stop", {K::Control, 0, 90}}}));
  rig.send({0x90, 60, 100});
  rig.send({0x80, 60, 0});
  rig.send({0xB0, 90, 127});
  rig.send({0xB0, 90, 120});  // still held
  rig.send({0xB0, 90, 0});
  rig.send({0xB0, 90, 127});
  std::vector<std::uint16_t> pressed;
  for (const MidiAction& a : rig.actions)
    if (a.kind == MidiAction::Kind::Transport) pressed.push_back(a.target);
  // The order counts as well as the number, since the presses are gathered in the order they were
  // reported.
  EXPECT_EQ(pressed, (std::vector<std::uint16_t>{std::uint16_t(indexOf("play")),
                                                  std::uint16_t(indexOf("stop")),
                                                  std::uint16_t(indexOf("stop"))}));
}

// The ends of a controller's travel are the ends of the range, and each step goes one way.
TEST(MidiResponder, ControllerValuesSpanTheRangeInOrder) {
  for (const EngineValue& v : kEngineValues) {
    if (v.field.isInt) continue;
    // The highest position of a 7-bit controller, and of a 14-bit one: 127 * 128 + 127 = 16383.
    for (std::uint32_t top : {127u, 16383u}) {
      // Both ends are compared exactly, so rounding may not leave a knob just short of its range
      // or carry it past.
      EXPECT_EQ(midiControllerValue(v, 0, top), v.minimum) << v.name;
      EXPECT_EQ(midiControllerValue(v, top, top), v.maximum) << v.name;
      // Starts at 1 because each position is compared with the one before it. Equal neighbours are
      // allowed, a step back is not, and the first one ends the test instead of filling the log
      // with thousands of failures.
      for (std::uint32_t x = 1; x <= top; ++x)
        ASSERT_LE(midiControllerValue(v, x - 1, top), midiControllerValue(v, x, top)) << v.name;
    }
  }
}
