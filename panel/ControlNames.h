// The step grid's control names for the control set, the placement table and the step light:
// "seq07" the label, built once at compile time; "seq2-07" a check button and "seqKnob07" the
// knob, the names of their values in the value table.
#pragma once

#include "engine/EngineState.h"

namespace controlnames {
constexpr int kNameBytes = 6;  // "seq31" and its terminator

struct LabelNames {
  char names[kSteps][kNameBytes] = {};
};

constexpr LabelNames makeLabelNames() {
  LabelNames labels;
  for (int s = 0; s < kSteps; ++s) {
    char* out = labels.names[s];
    out[0] = 's';
    out[1] = 'e';
    out[2] = 'q';
    out[3] = char('0' + s / 10);
    out[4] = char('0' + s % 10);
  }
  return labels;
}

inline constexpr LabelNames kLabelNames = makeLabelNames();
}  // namespace controlnames

// Each name lives for the whole run, at one address.
constexpr const char* stepLabelName(int step) { return controlnames::kLabelNames.names[step]; }
constexpr const char* stepCellName(int track, int step) { return stepCellValue(track, step).name; }
constexpr const char* stepKnobName(int step) { return blendValue(step).name; }
