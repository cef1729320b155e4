// The drum machine's 241 controls, each bound to a field of the engine state.
#include "panel/ControlSet.h"

#include "common/ScratchFormat.h"
#include "engine/EngineState.h"
#include "panel/ControlNames.h"
#include "seqfile/SequenceCommands.h"

namespace {

constexpr float kMinimumBpm = 1.0f;
constexpr float kMaximumBpm = 300.0f;
constexpr unsigned kBpmDecimals = 0;

// Words for the tooltips and screen readers; steps and tracks counted from 1, as the
// step labels count them. Every control has its own.
constexpr const char* kTrackWords[kTracks] = {"Bass drum", "Snare drum", "Noise", "Track 4"};

// The read-outs in the units the engine works in: a gain enters the mix at twice its
// value, the volume scales the mix, the delay is a time in seconds.
constexpr float kGainMixScale = 2.0f;
constexpr float kSecondsToMilliseconds = 1000.0f;
constexpr unsigned kDecibelDecimals = 1;
constexpr unsigned kMillisecondDecimals = 1;

void addStepGrid(PnHandle panel) {
  // The default pattern goes in as its check buttons are added.
  writeDefaultPattern();
  for (unsigned s = 0; s < kSteps; ++s) {
    const char* label = stepLabelName(int(s));
    PnAddLabel(panel, label, scratchFormat("%u", s + 1));
    PnDescribe(panel, label, scratchFormat("Step %u", s + 1));
    for (unsigned t = 0; t < kTracks; ++t) {
      const char* cell = stepCellName(int(t), int(s));
      PnAddCheckButton(panel, cell, &Sequence.steps[s][t]);
      PnDescribe(panel, cell, scratchFormat("%s, step %u", kTrackWords[t], s + 1));
    }
    const char* knob = stepKnobName(int(s));
    PnAddKnob(panel, knob, &Sequence.blend[s]);
    PnDescribe(panel, knob, scratchFormat("Blend, step %u", s + 1));
  }
}

void addMasterSection(PnHandle panel) {
  PnAddSection(panel, "seqMaster", "Master");
  PnDescribe(panel, "seqMaster", "Master");
  for (unsigned i = 0; i < kTracks; ++i) {
    const char* enable = scratchFormat("master%u", i);
    PnAddCheckButton(panel, enable, &Master.enable[i]);
    PnDescribe(panel, enable, scratchFormat("Track %u enable", i + 1));
    const char* gain = scratchFormat("gain%u", i);
    PnAddFader(panel, gain, &Master.gain[i]);
    PnDescribe(panel, gain, scratchFormat("Track %u gain", i + 1));
    PnSetValueFormat(panel, gain, kGainMixScale, 1, kDecibelDecimals, "dB");
  }
  PnAddKnob(panel, "masterVolume", &Master.volume);
  PnDescribe(panel, "masterVolume", "Master volume");
  PnSetValueFormat(panel, "masterVolume", 1.0f, 1, kDecibelDecimals, "dB");
  PnAddLabel(panel, "lblMasterBpm", "BPM");
  PnDescribe(panel, "lblMasterBpm", "Tempo in beats per minute");
  PnAddSpinner(panel, "masterBpm", &Master.bpm, kMinimumBpm, kMaximumBpm, kBpmDecimals);
  PnDescribe(panel, "masterBpm", "Tempo");
  PnSetValueFormat(panel, "masterBpm", 1.0f, 0, kBpmDecimals, "BPM");
}

// The bass drum and the snare drum sections are alike but for their prefixes and words.
struct DrumWords {
  const char* prefix;   // "bd"
  const char* Prefix;   // "Bd"
  const char* caption;  // "Bass Drum"
  const char* words;    // "Bass drum"
  const char* wave;     // what the wave knob blends between
};

void addDrumLabel(PnHandle panel, const DrumWords& d, const char* what, const char* text,
                  const char* description) {
  const char* name = scratchFormat("lbl%s%s", d.Prefix, what);
  PnAddLabel(panel, name, text);
  PnDescribe(panel, name, scratchFormat("%s %s", d.words, description));
}

void addDrumKnob(PnHandle panel, const DrumWords& d, const char* what, float* field,
                 const char* description) {
  const char* name = scratchFormat("%s%s", d.prefix, what);
  PnAddKnob(panel, name, field);
  PnDescribe(panel, name, scratchFormat("%s %s", d.words, description));
}

void addDrumSection(PnHandle panel, const DrumWords& d, DrumParams& drum) {
  const char* section = scratchFormat("%sSection", d.prefix);
  PnAddSection(panel, section, d.caption);
  PnDescribe(panel, section, d.words);
  addDrumLabel(panel, d, "Pitch", "Pitch", "pitch, A and B");
  addDrumKnob(panel, d, "PitchA", &drum.pitch[0], "pitch A");
  addDrumKnob(panel, d, "PitchB", &drum.pitch[1], "pitch B");
  addDrumLabel(panel, d, "Wave", "Wave", d.wave);
  addDrumKnob(panel, d, "OscBlend", &drum.oscBlend, "wave");
  addDrumLabel(panel, d, "Decay", "Decay A/F", "decay of the amplitude and of the pitch sweep");
  addDrumKnob(panel, d, "AmpDecay", &drum.ampDecay, "amplitude decay");
  addDrumKnob(panel, d, "FreqDecay", &drum.freqDecay, "pitch sweep decay");
  addDrumLabel(panel, d, "Cutoff", "Cutoff", "filter cutoff, A and B");
  addDrumKnob(panel, d, "CutoffA", &drum.cutoff[0], "cutoff A");
  addDrumKnob(panel, d, "CutoffB", &drum.cutoff[1], "cutoff B");
  addDrumLabel(panel, d, "Reso", "Reso", "filter resonance");
  addDrumKnob(panel, d, "Reso", &drum.resonance, "resonance");
}

}  // namespace

void addControls(PnHandle panel) {
  PnAddSection(panel, "seqSection", "Sequence");
  PnDescribe(panel, "seqSection", "Sequence");
  addStepGrid(panel);

  addMasterSection(panel);

  addDrumSection(panel, {"bd", "Bd", "Bass Drum", "Bass drum", "wave, sine to sawtooth"}, BassDrum);
  addDrumSection(panel, {"sd", "Sd", "Snare Drum", "Snare drum", "wave, triangle to noise"},
                 SnareDrum);

  PnAddSection(panel, "delaySection", "Delay");
  PnDescribe(panel, "delaySection", "Delay");
  PnAddLabel(panel, "lblDelay", "Delay");
  PnDescribe(panel, "lblDelay", "Delay time, up to one second");
  PnAddKnob(panel, "delay", &Delay.delay);
  PnDescribe(panel, "delay", "Delay time");
  PnSetValueFormat(panel, "delay", kSecondsToMilliseconds, 0, kMillisecondDecimals, "ms");
  PnAddLabel(panel, "lblFeedback", "Feedback");
  PnDescribe(panel, "lblFeedback", "Delay feedback, how much of each echo comes back");
  PnAddKnob(panel, "feedback", &Delay.feedback);
  PnDescribe(panel, "feedback", "Delay feedback");

  PnAddOscilloscope(panel, "oscilloscope");
  PnDescribe(panel, "oscilloscope", "Oscilloscope, the sound just played");
  // The buttons run the Load and Save commands, which the control set reaches
  // for here so that each button is bound where it is added.
  PnAddButton(panel, "btnLoad", "Load", onLoad, nullptr);
  PnDescribe(panel, "btnLoad", "Load sequence");
  PnAddButton(panel, "btnSave", "Save", onSave, nullptr);
  PnDescribe(panel, "btnSave", "Save sequence");
}
