// The drum machine's 241 controls: a control for each value of the value table, in
// its order, bound to the value's field, with the sections and labels between them.
#include "panel/ControlSet.h"

#include <cstring>

#include "common/ScratchFormat.h"
#include "engine/EngineState.h"
#include "panel/ControlNames.h"
#include "panel/PitchWords.h"

namespace {

// The panel's sections, one for each section of values, by ValueSection.
constexpr const char* kSectionNames[kValueSections] = {"seqSection", "seqMaster", "bdSection",
                                                       "sdSection", "delaySection"};

// The labels that stand before a value's control: the master's and the delay's.
struct Label {
  const char* before;  // the value's name
  const char* name;
  const char* text;
  const char* words;
};
constexpr Label kLabels[] = {
    {"masterBpm", "lblMasterBpm", "BPM", "Tempo in beats per minute"},
    {"delay", "lblDelay", "Delay", "Delay time, up to one second"},
    {"feedback", "lblFeedback", "Feedback", "Delay feedback, how much of each echo comes back"},
};

// Each drum's labels, named and worded after their drum: the label "lblBd" + what
// stands before the knob "bd" + before.
struct DrumLabel {
  const char* before;  // the knob's name after its drum's prefix
  const char* what;
  const char* text;
  const char* words;  // after the drum's words; null for the wave's, which are the drum's own
};
constexpr DrumLabel kDrumLabels[] = {
    {"PitchA", "Pitch", "Pitch", "pitch, A and B"},
    {"OscBlend", "Wave", "Wave", nullptr},
    {"AmpDecay", "Decay", "Decay A/F", "decay of the amplitude and of the pitch sweep"},
    {"CutoffA", "Cutoff", "Cutoff", "filter cutoff, A and B"},
    {"Reso", "Reso", "Reso", "filter resonance"},
};

struct DrumPrefix {
  const char* prefix;  // "bd"
  const char* Prefix;  // "Bd"
  const char* wave;    // what the wave knob blends between
};
constexpr DrumPrefix drumPrefix(ValueSection drum) {
  return drum == ValueSection::BassDrum ? DrumPrefix{"bd", "Bd", "wave, sine to sawtooth"}
                                        : DrumPrefix{"sd", "Sd", "wave, triangle to noise"};
}

bool isDrum(ValueSection section) {
  return section == ValueSection::BassDrum || section == ValueSection::SnareDrum;
}

void addLabel(PnHandle panel, const char* name, const char* text, const char* words) {
  PnAddLabel(panel, name, text);
  PnDescribe(panel, name, words);
}

// The controls that stand before the value's own: its section's when it is the
// section's first, a step's label before the step's first cell, a label of its own.
void addControlsBefore(PnHandle panel, const EngineValue& v, const EngineValue* previous) {
  if (previous == nullptr || previous->section != v.section) {
    const char* name = kSectionNames[int(v.section)];
    PnAddSection(panel, name, sectionWords(v.section).caption);
    PnDescribe(panel, name, sectionWords(v.section).words);
  }
  if (v.kind == ValueKind::Step && v.place.row == 0) {
    // The sequence's rows are its tracks, their positions its steps.
    const unsigned step = v.place.index;
    addLabel(panel, stepLabelName(int(step)), scratchFormat("%u", step + 1),
             scratchFormat("Step %u", step + 1));
  }
  for (const Label& label : kLabels)
    if (std::strcmp(label.before, v.name) == 0)
      addLabel(panel, label.name, label.text, label.words);
  if (isDrum(v.section)) {
    const DrumPrefix d = drumPrefix(v.section);
    const char* drumWords = sectionWords(v.section).words;
    for (const DrumLabel& label : kDrumLabels)
      if (std::strcmp(scratchFormat("%s%s", d.prefix, label.before), v.name) == 0)
        addLabel(panel, scratchFormat("lbl%s%s", d.Prefix, label.what), label.text,
                 scratchFormat("%s %s", drumWords, label.words ? label.words : d.wave));
  }
}

// The value's control, bound to its field in the engine, with its words and its read-out.
void addValueControl(PnHandle panel, const EngineValue& v, Engine& engine) {
  const ParamRecords records = paramRecords(engine);
  switch (v.kind) {
    case ValueKind::Step:
    case ValueKind::Toggle: PnAddCheckButton(panel, v.name, intField(v, records)); break;
    case ValueKind::Knob: PnAddKnob(panel, v.name, floatField(v, records)); break;
    case ValueKind::Fader: PnAddFader(panel, v.name, floatField(v, records)); break;
    case ValueKind::Tempo:
      // The spinner steps in the read-out's last digit.
      PnAddSpinner(panel, v.name, floatField(v, records), v.minimum, v.maximum, v.text.decimals);
      break;
  }
  PnDescribe(panel, v.name, v.words);
  switch (v.text.form) {
    case ValueText::Form::Plain: break;
    case ValueText::Form::Scaled:
      PnSetValueFormat(panel, v.name, v.text.scale, 0, v.text.decimals, v.text.unit);
      break;
    case ValueText::Form::Decibels:
      PnSetValueFormat(panel, v.name, v.text.scale, 1, v.text.decimals, v.text.unit);
      break;
    case ValueText::Form::Pitch:
      // In hertz, from the drum and the step of the panel's own engine.
      PnSetValueWords(panel, v.name, pitchKnobWords(v.section, int(v.field.index)), &engine);
      break;
  }
}

}  // namespace

void addControls(PnHandle panel, Engine& engine, PnButtonHandler load, PnButtonHandler save,
                 void* user) {
  // The default pattern, in the same pass, before its check buttons show it.
  writeDefaultPattern(engine.sequence);
  const EngineValue* previous = nullptr;
  for (const EngineValue& v : kEngineValues) {
    addControlsBefore(panel, v, previous);
    addValueControl(panel, v, engine);
    previous = &v;
  }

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
