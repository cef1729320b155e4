// A fader: a float over 0..1 on a vertical slide with a cap.
#pragma once

#include <QRectF>

#include "platform/panel/UnitControl.h"

namespace vimbrel::panel {

class Fader : public UnitControl {
 public:
  Fader(PnPanel* panel, const char* name, float* value);

 protected:
  void paintControl(QPainter& painter) override;
  void playPress(QMouseEvent* event) override;
  void playMove(QMouseEvent* event) override;

 private:
  QRectF capRect(double value) const;
  double travel() const;
};

}  // namespace vimbrel::panel
