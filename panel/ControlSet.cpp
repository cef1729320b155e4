// The drum machine's 241 controls, each bound to a field of the engine state.
#include "panel/ControlSet.h"

#include "common/ScratchFormat.h"
#include "engine/EngineState.h"
#include "seqfile/SequenceCommands.h"

namespace {

constexpr float kMinimumBpm = 1.0f;
constexpr float kMaximumBpm = 300.0f;
constexpr unsigned kBpmDecimals = 0;

void addStepGrid(PnHandle panel) {
  for (unsigned s = 0; s < kSteps; ++s) {
    PnAddLabel(panel, scratchFormat("seq%02u", s), scratchFormat("%u", s + 1));
    for (unsigned t = 0; t < kTracks; ++t) {
      if (t == 0 && defaultPatternCell(int(s))) Sequence.steps[s][0] = 1;
      PnAddCheckButton(panel, scratchFormat("seq%u-%02u", t, s), &Sequence.steps[s][t]);
    }
    PnAddKnob(panel, scratchFormat("seqKnob%02u", s), &Sequence.blend[s]);
  }
}

// The bass drum and the snare drum sections are alike but for their prefixes.
void addDrumSection(PnHandle panel, const char* prefix, const char* Prefix, const char* caption,
                    DrumParams& drum) {
  PnAddSection(panel, scratchFormat("%sSection", prefix), caption);
  PnAddLabel(panel, scratchFormat("lbl%sPitch", Prefix), "Pitch");
  PnAddKnob(panel, scratchFormat("%sPitchA", prefix), &drum.pitch[0]);
  PnAddKnob(panel, scratchFormat("%sPitchB", prefix), &drum.pitch[1]);
  PnAddLabel(panel, scratchFormat("lbl%sWave", Prefix), "Wave");
  PnAddKnob(panel, scratchFormat("%sOscBlend", prefix), &drum.oscBlend);
  PnAddLabel(panel, scratchFormat("lbl%sDecay", Prefix), "Decay A/F");
  PnAddKnob(panel, scratchFormat("%sAmpDecay", prefix), &drum.ampDecay);
  PnAddKnob(panel, scratchFormat("%sFreqDecay", prefix), &drum.freqDecay);
  PnAddLabel(panel, scratchFormat("lbl%sCutoff", Prefix), "Cutoff");
  PnAddKnob(panel, scratchFormat("%sCutoffA", prefix), &drum.cutoff[0]);
  PnAddKnob(panel, scratchFormat("%sCutoffB", prefix), &drum.cutoff[1]);
  PnAddLabel(panel, scratchFormat("lbl%sReso", Prefix), "Reso");
  PnAddKnob(panel, scratchFormat("%sReso", prefix), &drum.resonance);
}

}  // namespace

void addControls(PnHandle panel) {
  PnAddSection(panel, "seqSection", "Sequence");
  addStepGrid(panel);

  PnAddSection(panel, "seqMaster", "Master");
  for (unsigned i = 0; i < kTracks; ++i) {
    PnAddCheckButton(panel, scratchFormat("master%u", i), &Master.enable[i]);
    PnAddFader(panel, scratchFormat("gain%u", i), &Master.gain[i]);
  }
  PnAddKnob(panel, "masterVolume", &Master.volume);
  PnAddLabel(panel, "lblMasterBpm", "BPM");
  PnAddSpinner(panel, "masterBpm", &Master.bpm, kMinimumBpm, kMaximumBpm, kBpmDecimals);

  addDrumSection(panel, "bd", "Bd", "Bass Drum", BassDrum);
  addDrumSection(panel, "sd", "Sd", "Snare Drum", SnareDrum);

  PnAddSection(panel, "delaySection", "Delay");
  PnAddLabel(panel, "lblDelay", "Delay");
  PnAddKnob(panel, "delay", &Delay.delay);
  PnAddLabel(panel, "lblFeedback", "Feedback");
  PnAddKnob(panel, "feedback", &Delay.feedback);

  PnAddOscilloscope(panel, "oscilloscope");
  // Binding these buttons to the seqfile commands runs back up the layout; that is the design.
  PnAddButton(panel, "btnLoad", "Load", onLoad, nullptr);
  PnAddButton(panel, "btnSave", "Save", onSave, nullptr);
}
