// A knob: a float over 0..1 on a turning dial, dragged up and down.
#pragma once

#include "platform/panel/UnitControl.h"

namespace vimbrel::panel {

class Knob : public UnitControl {
 public:
  Knob(PnPanel* panel, const char* name, float* value);

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;
};

}  // namespace vimbrel::panel
