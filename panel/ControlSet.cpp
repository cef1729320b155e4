// The drum machine's 241 controls, each bound to a field of the engine state.
#include "panel/ControlSet.h"

#include "common/ScratchFormat.h"
#include "engine/EngineState.h"
#include "panel/ControlNames.h"
#include "panel/PitchWords.h"

namespace {

constexpr float kMinimumBpm = 1.0f;
constexpr float kMaximumBpm = 300.0f;
constexpr unsigned kBpmDecimals = 0;

// Words for the tooltips and screen readers; steps and tracks counted from 1, as the
// step labels count them. Every control has its own.

// The read-outs in the units the engine works in: a gain enters the mix at twice its
// value, the volume scales the mix, the delay is a time in seconds.
constexpr float kGainMixScale = 2.0f;
constexpr float kSecondsToMilliseconds = 1000.0f;
constexpr unsigned kDecibelDecimals = 1;
constexpr unsigned kMillisecondDecimals = 1;

void addStepGrid(PnHandle panel, SequenceParams& sequence) {
  // The default pattern goes in as its check buttons are added.
  writeDefaultPattern(sequence);
  for (unsigned s = 0; s < kSteps; ++s) {
    const char* label = stepLabelName(int(s));
    PnAddLabel(panel, label, scratchFormat("%u", s + 1));
    PnDescribe(panel, label, scratchFormat("Step %u", s + 1));
    for (unsigned t = 0; t < kTracks; ++t) {
      const char* cell = stepCellName(int(t), int(s));
      PnAddCheckButton(panel, cell, &sequence.steps[s][t]);
      PnDescribe(panel, cell, scratchFormat("%s, step %u", kTrackWords[t], s + 1));
    }
    const char* knob = stepKnobName(int(s));
    PnAddKnob(panel, knob, &sequence.blend[s]);
    PnDescribe(panel, knob, scratchFormat("Blend, step %u", s + 1));
  }
}

void addMasterSection(PnHandle panel, MasterParams& master) {
  PnAddSection(panel, "seqMaster", "Master");
  PnDescribe(panel, "seqMaster", "Master");
  for (unsigned i = 0; i < kTracks; ++i) {
    const char* enable = scratchFormat("master%u", i);
    PnAddCheckButton(panel, enable, &master.enable[i]);
    PnDescribe(panel, enable, scratchFormat("%s on", kTrackWords[i]));
    const char* gain = scratchFormat("gain%u", i);
    PnAddFader(panel, gain, &master.gain[i]);
    PnDescribe(panel, gain, scratchFormat("%s gain", kTrackWords[i]));
    PnSetValueFormat(panel, gain, kGainMixScale, 1, kDecibelDecimals, "dB");
  }
  PnAddKnob(panel, "masterVolume", &master.volume);
  PnDescribe(panel, "masterVolume", "Master volume");
  PnSetValueFormat(panel, "masterVolume", 1.0f, 1, kDecibelDecimals, "dB");
  PnAddLabel(panel, "lblMasterBpm", "BPM");
  PnDescribe(panel, "lblMasterBpm", "Tempo in beats per minute");
  PnAddSpinner(panel, "masterBpm", &master.bpm, kMinimumBpm, kMaximumBpm, kBpmDecimals);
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

void addDrumSection(PnHandle panel, const DrumWords& d, DrumParams& drum, PitchKnob (&knobs)[2]) {
  const char* section = scratchFormat("%sSection", d.prefix);
  PnAddSection(panel, section, d.caption);
  PnDescribe(panel, section, d.words);
  addDrumLabel(panel, d, "Pitch", "Pitch", "pitch, A and B");
  addDrumKnob(panel, d, "PitchA", &drum.pitch[0], "pitch A");
  addDrumKnob(panel, d, "PitchB", &drum.pitch[1], "pitch B");
  PnSetValueWords(panel, scratchFormat("%sPitchA", d.prefix), pitchWords, &knobs[0]);
  PnSetValueWords(panel, scratchFormat("%sPitchB", d.prefix), pitchWords, &knobs[1]);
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

void addControls(PnHandle panel, Engine& engine, PitchKnobs& pitchKnobs, PnButtonHandler load,
                 PnButtonHandler save, void* user) {
  // The pitch read-outs in hertz, from this engine's drums and step.
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < 2; ++i)
      pitchKnobs.knobs[d][i] = {&engine, d == 0 ? &engine.bassDrum : &engine.snareDrum, i};
  PnAddSection(panel, "seqSection", "Sequence");
  PnDescribe(panel, "seqSection", "Sequence");
  addStepGrid(panel, engine.sequence);

  addMasterSection(panel, engine.master);

  addDrumSection(panel, {"bd", "Bd", "Bass Drum", "Bass drum", "wave, sine to sawtooth"},
                 engine.bassDrum, pitchKnobs.knobs[0]);
  addDrumSection(panel, {"sd", "Sd", "Snare Drum", "Snare drum", "wave, triangle to noise"},
                 engine.snareDrum, pitchKnobs.knobs[1]);

  PnAddSection(panel, "delaySection", "Delay");
  PnDescribe(panel, "delaySection", "Delay");
  PnAddLabel(panel, "lblDelay", "Delay");
  PnDescribe(panel, "lblDelay", "Delay time, up to one second");
  PnAddKnob(panel, "delay", &engine.delay.delay);
  PnDescribe(panel, "delay", "Delay time");
  PnSetValueFormat(panel, "delay", kSecondsToMilliseconds, 0, kMillisecondDecimals, "ms");
  PnAddLabel(panel, "lblFeedback", "Feedback");
  PnDescribe(panel, "lblFeedback", "Delay feedback, how much of each echo comes back");
  PnAddKnob(panel, "feedback", &engine.delay.feedback);
  PnDescribe(panel, "feedback", "Delay feedback");

  PnAddOscilloscope(panel, "oscilloscope");
  PnDescribe(panel, "oscilloscope", "Oscilloscope, the sound just played");
  // The buttons run whatever Load and Save commands the caller gives: the drum machine's own,
  // or a plug-in panel's, which loads into its own engine.
  PnAddButton(panel, "btnLoad", "Load", load, user);
  PnDescribe(panel, "btnLoad", "Load sequence");
  PnAddButton(panel, "btnSave", "Save", save, user);
  PnDescribe(panel, "btnSave", "Save sequence");
  // As in every program that opens and saves files.
  PnSetButtonKey(panel, "btnLoad", 'o', kPnControl);
  PnSetButtonKey(panel, "btnSave", 's', kPnControl);
}
