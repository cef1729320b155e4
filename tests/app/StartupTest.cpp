// Start-up order, the control set and the placement table.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "app/DrumMachine.h"
#include "engine/EngineState.h"
#include "panel/ControlPlacements.h"
#include "panel/ControlSet.h"
#include "tests/app/AppFixture.h"

namespace {
// Picks out the recorded calls that add a control, in the order they were made. A button leaves a
// second record, "PnAddButton.user", which holds its user pointer; counting it would put the total
// above kControlCount and shift each later order number. The result points into fake.calls, so use
// it before further calls are recorded or the fakes are reset.
std::vector<const FakeCall*> addedControls() {
  std::vector<const FakeCall*> added;
  // Taken by reference, because the addresses kept must be those of the records and not of a loop
  // copy.
  for (const FakeCall& call : fake.calls)
    if (call.op.rfind("PnAdd", 0) == 0 && call.op != "PnAddButton.user") added.push_back(&call);
  return added;
}
}  // namespace

TEST_F(AppTest, StartsRunsAndShutsDownInOrder) {
  // Three open passes make four PnAdvanceAll calls in the sequence below, but three position
  // reads.
  fake.openPasses = 3;
  EXPECT_EQ(runDrumMachine(), 0);

  std::vector<std::string> ops = fake.ops();
  // This must come before the renaming below: a ".user" record also begins with "PnAdd" and would
  // become an extra "<add>".
  ops.erase(std::remove(ops.begin(), ops.end(), "PnAddButton.user"), ops.end());
  std::vector<std::string> expected = {"PnCreate", "PnSetIcon"};
  // One mark for each control fixes how many are added and where in the sequence. Their kinds and
  // order are left to ControlSetNamesKindsAndBindings.
  expected.insert(expected.end(), kControlCount, "<add>");
  for (std::string& op : ops)
    if (op.rfind("PnAdd", 0) == 0) op = "<add>";
  // The device opens once the controls are placed, and closes before the panel is destroyed.
  expected.insert(expected.end(), {"PnPlaceControls", "deviceOpen", "PnAdvanceAll", "PnAdvanceAll",
                                   "PnAdvanceAll", "PnAdvanceAll", "deviceClose", "PnDestroy"});
  EXPECT_EQ(ops, expected);

  const FakeCall* create = fake.find("PnCreate");
  EXPECT_EQ(create->name, "Vimbrel 2 - The Sequencer");
  EXPECT_EQ(create->target, &panelHandle) << "the user pointer is the handle's address";
  EXPECT_EQ(fake.find("PnPlaceControls")->count, kControlCount);
  EXPECT_EQ(fake.positionReads, 3) << "one position read per pass, none after the loop";
  // The first PnAdvanceAll serves the panel at once; every later one waits, for a panel
  // event or the device's block, but never past the ring's 200 ms, and never not at all.
  std::vector<unsigned> waits;
  // For PnAdvanceAll the recorded count is the time it may wait.
  for (const FakeCall& call : fake.calls)
    if (call.op == "PnAdvanceAll") waits.push_back(call.count);
  // Asserted, because the lines below index into waits and its size must be known first.
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[0], 0u);
  for (std::size_t i = 1; i < waits.size(); ++i) {
    EXPECT_GT(waits[i], 0u) << "a pass that does not wait spins";
    // Half of the ring's 200 ms, so the test is stricter than the limit given above.
    EXPECT_LE(waits[i], 100u);
  }
}

TEST_F(AppTest, BassDrumStartValuesAreSetBeforeThePlacement) {
  // With no open pass, the run is start-up followed by shutdown.
  fake.openPasses = 0;
  runDrumMachine();
  // Two snapshots enclose the write: ampDecay is still 0 when the last control is added and
  // 0.03125 at the placement, so it is set between those two steps.
  EXPECT_EQ(fake.bassWhenLastAdded.ampDecay, 0.0f) << "set only once every control exists";
  const DrumParams& atPlacement = fake.bassWhenPlaced;
  // 0.03125 is 1/32, which a float holds exactly, so comparing for equality is sound here.
  EXPECT_EQ(atPlacement.ampDecay, 0.03125f);
  EXPECT_EQ(atPlacement.freqDecay, 0.03125f);
  EXPECT_EQ(atPlacement.cutoff[0], 1.0f);
  EXPECT_EQ(atPlacement.cutoff[1], 1.0f);
  EXPECT_EQ(atPlacement.resonance, 0.0f);
  // Nothing refreshes the controls at start-up: they show these values when first drawn.
  EXPECT_EQ(fake.find("PnUpdate"), nullptr);
}

TEST_F(AppTest, NoWindowMeansNoSoundAndExitStatusOne) {
  fake.noWindow = true;
  EXPECT_EQ(runDrumMachine(), 1);
  // A null result means that no such call was recorded: the run gives up before it reaches the
  // device.
  EXPECT_EQ(fake.find("deviceOpen"), nullptr);
}

TEST_F(AppTest, NoAudioOutputIsToldOnceInTheWindowAndPlaysOn) {
  fake.noSoundReason = "no sound card";
  fake.openPasses = 2;
  EXPECT_EQ(runDrumMachine(), 0);
  // Counted over all the calls, since finding one box would not show that there was no second.
  int boxes = 0;
  for (const FakeCall& call : fake.calls) {
    if (call.op != "messageBox") continue;
    ++boxes;
    EXPECT_NE(call.text.find("no sound card"), std::string::npos);
  }
  EXPECT_EQ(boxes, 1);
  // Two passes give two reads and the resynchronisation the third. In
  // StartsRunsAndShutsDownInOrder the same total comes from three passes with no
  // resynchronisation.
  EXPECT_EQ(fake.positionReads, 3) << "the resynchronisation, then one read per pass";
}

// A lost output shows a hint in the window, never a box, until it is back; an
// output missing from the start shows the box once and the same hint.
TEST_F(AppTest, TheWindowHintsWhileThereIsNoSound) {
  const struct {
    const char* atStart;
    std::vector<std::string> hints;  // the texts of PnShowNotice, in order ("" hides)
    int boxes;
  } cases[] = {
      {"", {"lost", ""}, 0},               // lost at pass 3, back at pass 6
      {"no sound card", {"lost"}, 1},      // never opens
      {"no sound card", {"lost", ""}, 1},  // opens at pass 2
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    // The fixture is set up once for the whole test, so each case has to clear the calls and
    // settings of the one before.
    resetFakes();
    fake.noSoundReason = c.atStart;
    // Eight passes leave room for the latest change, at pass 6, to be seen before the run ends.
    fake.openPasses = 8;
    fake.onAdvance = [&](int pass) {
      // The third case's device opens at pass 2; the first loses and regains its output.
      if (k == 2 && pass == 2) fake.soundChanges.push_back("");
      if (k == 0 && pass == 3) fake.soundChanges.push_back("the output has gone");
      if (k == 0 && pass == 6) fake.soundChanges.push_back("");
    };
    EXPECT_EQ(runDrumMachine(), 0);
    std::vector<std::string> hints;
    int boxes = 0;
    for (const FakeCall& call : fake.calls) {
      // The wording is reduced to "lost" so that the table does not depend on it; the check on "No
      // sound" below covers the text.
      if (call.op == "PnShowNotice") hints.push_back(call.text.empty() ? "" : "lost");
      if (call.op == "messageBox") ++boxes;
    }
    // Comparing the whole list also catches a hint that is shown again on each pass.
    EXPECT_EQ(hints, c.hints) << "case " << k;
    EXPECT_EQ(boxes, c.boxes) << "case " << k;
    const FakeCall* shown = fake.find("PnShowNotice");
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->text.find("No sound"), std::string::npos) << shown->text;
  }
}

TEST_F(AppTest, ControlSetNamesKindsAndBindings) {
  // No window is created in this test; the address of fake merely stands in for a handle.
  addControls(reinterpret_cast<PnHandle>(&fake));
  const auto added = addedControls();
  // Asserted, because the table below indexes added up to order 241.
  ASSERT_EQ(added.size(), kControlCount);

  // Order numbers count from 1, as the controls are added.
  const struct {
    // Step s takes six places from 2 + 6s: its label, four check buttons, then its knob. The
    // button of track t is therefore 3 + 6s + t: for seq1-12 that is 3 + 72 + 1 = 76.
    unsigned order;
    const char* op;
    // In a check button's name the track comes before the step, while Sequence.steps takes the
    // step first: seq1-12 is steps[12][1].
    const char* name;
    // Step labels count from 1 though their names count from 0, so seq07 reads "8".
    const char* text;
    // The variable that the control is bound to, or a button's callback; null for sections, labels
    // and the oscilloscope.
    const void* target;
  } expected[] = {
      {1, "PnAddSection", "seqSection", "Sequence", nullptr},
      {2, "PnAddLabel", "seq00", "1", nullptr},
      {3, "PnAddCheckButton", "seq0-00", "", &Sequence.steps[0][0]},
      {6, "PnAddCheckButton", "seq3-00", "", &Sequence.steps[0][3]},
      {7, "PnAddKnob", "seqKnob00", "", &Sequence.blend[0]},
      {44, "PnAddLabel", "seq07", "8", nullptr},
      {45, "PnAddCheckButton", "seq0-07", "", &Sequence.steps[7][0]},
      {48, "PnAddCheckButton", "seq3-07", "", &Sequence.steps[7][3]},
      {49, "PnAddKnob", "seqKnob07", "", &Sequence.blend[7]},
      {76, "PnAddCheckButton", "seq1-12", "", &Sequence.steps[12][1]},
      {192, "PnAddCheckButton", "seq3-31", "", &Sequence.steps[31][3]},
      {193, "PnAddKnob", "seqKnob31", "", &Sequence.blend[31]},
      {194, "PnAddSection", "seqMaster", "Master", nullptr},
      {195, "PnAddCheckButton", "master0", "", &Master.enable[0]},
      {196, "PnAddFader", "gain0", "", &Master.gain[0]},
      {199, "PnAddCheckButton", "master2", "", &Master.enable[2]},
      {200, "PnAddFader", "gain2", "", &Master.gain[2]},
      {202, "PnAddFader", "gain3", "", &Master.gain[3]},
      {203, "PnAddKnob", "masterVolume", "", &Master.volume},
      {204, "PnAddLabel", "lblMasterBpm", "BPM", nullptr},
      {205, "PnAddSpinner", "masterBpm", "", &Master.bpm},
      {206, "PnAddSection", "bdSection", "Bass Drum", nullptr},
      {207, "PnAddLabel", "lblBdPitch", "Pitch", nullptr},
      {208, "PnAddKnob", "bdPitchA", "", &BassDrum.pitch[0]},
      {209, "PnAddKnob", "bdPitchB", "", &BassDrum.pitch[1]},
      {210, "PnAddLabel", "lblBdWave", "Wave", nullptr},
      {211, "PnAddKnob", "bdOscBlend", "", &BassDrum.oscBlend},
      {212, "PnAddLabel", "lblBdDecay", "Decay A/F", nullptr},
      {213, "PnAddKnob", "bdAmpDecay", "", &BassDrum.ampDecay},
      {214, "PnAddKnob", "bdFreqDecay", "", &BassDrum.freqDecay},
      {215, "PnAddLabel", "lblBdCutoff", "Cutoff", nullptr},
      {216, "PnAddKnob", "bdCutoffA", "", &BassDrum.cutoff[0]},
      {217, "PnAddKnob", "bdCutoffB", "", &BassDrum.cutoff[1]},
      {218, "PnAddLabel", "lblBdReso", "Reso", nullptr},
      {219, "PnAddKnob", "bdReso", "", &BassDrum.resonance},
      {220, "PnAddSection", "sdSection", "Snare Drum", nullptr},
      {221, "PnAddLabel", "lblSdPitch", "Pitch", nullptr},
      {222, "PnAddKnob", "sdPitchA", "", &SnareDrum.pitch[0]},
      {225, "PnAddKnob", "sdOscBlend", "", &SnareDrum.oscBlend},
      {226, "PnAddLabel", "lblSdDecay", "Decay A/F", nullptr},
      {228, "PnAddKnob", "sdFreqDecay", "", &SnareDrum.freqDecay},
      {231, "PnAddKnob", "sdCutoffB", "", &SnareDrum.cutoff[1]},
      {233, "PnAddKnob", "sdReso", "", &SnareDrum.resonance},
      {234, "PnAddSection", "delaySection", "Delay", nullptr},
      {235, "PnAddLabel", "lblDelay", "Delay", nullptr},
      {236, "PnAddKnob", "delay", "", &Delay.delay},
      {237, "PnAddLabel", "lblFeedback", "Feedback", nullptr},
      {238, "PnAddKnob", "feedback", "", &Delay.feedback},
      {239, "PnAddOscilloscope", "oscilloscope", "", nullptr},
      {240, "PnAddButton", "btnLoad", "Load", reinterpret_cast<const void*>(&onLoad)},
      {241, "PnAddButton", "btnSave", "Save", reinterpret_cast<const void*>(&onSave)},
  };
  for (const auto& e : expected) {
    const FakeCall& call = *added[e.order - 1];
    EXPECT_EQ(call.op, e.op) << "order " << e.order;
    EXPECT_EQ(call.name, e.name) << "order " << e.order;
    EXPECT_EQ(call.text, e.text) << "order " << e.order;
    // Addresses are compared, not values, so a control bound to a neighbouring variable fails even
    // when both hold the same number.
    EXPECT_EQ(call.target, e.target) << "order " << e.order;
  }
  const FakeCall* spinner = fake.find("PnAddSpinner");
  EXPECT_EQ(spinner->minimum, 1.0f);
  EXPECT_EQ(spinner->maximum, 300.0f);
  EXPECT_EQ(spinner->count, 0u);
  EXPECT_EQ(fake.find("PnAddButton.user", "btnLoad")->target, nullptr);

  // A set drops repeats, so its size reaches kControlCount only if no two names are equal. The
  // placement table identifies controls by these names.
  std::set<std::string> names;
  for (const FakeCall* call : added) names.insert(call->name);
  EXPECT_EQ(names.size(), kControlCount) << "names are unique";

  // The same pass writes the default pattern, and nothing else of it.
  for (int s = 0; s < kSteps; ++s)
    for (int t = 0; t < kTracks; ++t)
      EXPECT_EQ(Sequence.steps[s][t], t == 0 && (s % 4 == 0 || s == 31) ? 1 : 0) << s << "," << t;
}

TEST_F(AppTest, PlacementTablePlacesEveryControlOnce) {
  addControls(reinterpret_cast<PnHandle>(&fake));
  // Multisets keep repeats; with plain sets, a control placed twice would go unnoticed.
  std::multiset<std::string> controls;
  for (const FakeCall* call : addedControls()) controls.insert(call->name);
  std::multiset<std::string> placed;
  std::map<std::string, PnPlacement> byName;
  for (const PnPlacement& p : controlPlacements) {
    placed.insert(p.name);
    // A name placed twice keeps its last record here, while placed still counts both.
    byName[p.name] = p;
    EXPECT_GE(p.x, 4);
    EXPECT_GE(p.y, 28);
    EXPECT_LE(p.x + p.width, 960) << p.name;
    // The faders reach this limit exactly: gain3 ends at 140 + 101 = 241.
    EXPECT_LE(p.y + p.height, 241) << p.name;
  }
  EXPECT_EQ(placed, controls) << "every control exactly once, and nothing else";

  // Track rows lie 12 apart from y = 56, so seq3-31 is at 56 + 36 = 92. Columns are not evenly
  // spaced throughout: steps 4 and 5 are 26 apart, but 27 such strides from 116 give 818, not the
  // 842 of step 31.
  const struct {
    const char* name;
    int x, y, width, height;
  } records[] = {
      {"seq31", 842, 44, 24, 10},   {"seq0-31", 842, 56, 24, 12},
      {"seq3-31", 842, 92, 24, 12}, {"seqKnob31", 842, 106, 24, 24},
      {"seq04", 116, 44, 24, 10},   {"seq2-04", 116, 80, 24, 12},
      {"seq1-05", 142, 68, 24, 12}, {"seqSection", 4, 28, 868, 108},
      {"gain3", 620, 140, 17, 101}, {"masterBpm", 920, 112, 32, 12},
      {"sdReso", 210, 167, 24, 24},
  };
  for (const auto& r : records) {
    // An unknown name makes at() throw and the test fail, where operator[] would quietly insert an
    // empty placement.
    const PnPlacement& p = byName.at(r.name);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height}),
              (std::vector<int>{r.x, r.y, r.width, r.height}))
        << r.name;
  }
  // The names are C strings, so their text has to be compared rather than their pointers.
  EXPECT_STREQ(controlPlacements.front().name, "seqSection");
  EXPECT_STREQ(controlPlacements[1].name, "seq00");
  EXPECT_STREQ(controlPlacements[193].name, "seqMaster");
  // Here the table departs from the order of adding: gain0 is added 196th but stands 238th, and
  // the four faders fill indices 237 to 240.
  EXPECT_STREQ(controlPlacements[237].name, "gain0") << "the gain faders come last";
  EXPECT_STREQ(controlPlacements[240].name, "gain3");
}
