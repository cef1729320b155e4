// The step grid's control names, built once at compile time for the control set, the placement
// table and the step light: "seq07" the label, "seq2-07" a check button, "seqKnob07" the knob.
#pragma once

#include "engine/EngineState.h"

namespace controlnames {
constexpr int kNameBytes = 12;  // "seqKnob31" and its terminator fit

struct StepNames {
  char label[kNameBytes];
  char cells[kTracks][kNameBytes];
  char knob[kNameBytes];
};

// prefix, then the track and "-" if track is not negative, then the step in two digits.
constexpr void putName(char* out, const char* prefix, int track, int step) {
  int n = 0;
  for (const char* p = prefix; *p != '\0'; ++p) out[n++] = *p;
  if (track >= 0) {
    out[n++] = char('0' + track);
    out[n++] = '-';
  }
  out[n++] = char('0' + step / 10);
  out[n++] = char('0' + step % 10);
  out[n] = '\0';
}

struct GridNames {
  StepNames steps[kSteps] = {};
};

constexpr GridNames makeGridNames() {
  GridNames grid;
  for (int s = 0; s < kSteps; ++s) {
    putName(grid.steps[s].label, "seq", -1, s);
    for (int t = 0; t < kTracks; ++t) putName(grid.steps[s].cells[t], "seq", t, s);
    putName(grid.steps[s].knob, "seqKnob", -1, s);
  }
  return grid;
}

inline constexpr GridNames kGridNames = makeGridNames();
}  // namespace controlnames

// Each name lives for the whole run, at one address.
constexpr const char* stepLabelName(int step) { return controlnames::kGridNames.steps[step].label; }
constexpr const char* stepCellName(int track, int step) {
  return controlnames::kGridNames.steps[step].cells[track];
}
constexpr const char* stepKnobName(int step) { return controlnames::kGridNames.steps[step].knob; }
