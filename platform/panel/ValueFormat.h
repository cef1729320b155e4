// How a control's value is worded in its read-out: plain, scaled with a unit, or in decibels.
#pragma once

#include <QString>

#include "platform/panel/Panel.h"

namespace vimbrel::panel {

// Set by PnSetValueFormat; the default words a knob or fader's 0..1 to three decimals.
struct ValueFormat {
  bool set = false;  // false: the control's own plain read-out
  double scale = 1.0;
  bool decibels = false;
  unsigned decimals = 3;
  QString unit;
  PnValueWords words = nullptr;  // the caller's own wording, in place of the above
  void* wordsUser = nullptr;

  QString text(double value) const;
};

}  // namespace vimbrel::panel
