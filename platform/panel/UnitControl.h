// What knobs and faders share: a float over 0..1, set by dragging and the wheel.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/panel/Control.h"

namespace vimbrel::panel {

// A value shown by a knob or fader: within 0..1, and 0 for NaN.
inline double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Knob and fader: a float over 0..1.
class UnitControl : public Control {
 public:
  UnitControl(PnPanel* panel, Kind kind, const char* name, float* value);
  void sync() override;
  float shownValue() const { return shown_; }  // the value on screen, within 0..1
  bool hasValue() const override { return value_ != nullptr; }
  std::uint32_t valueBits() const override;
  QString valueText() const override;
  void setByUser(double value);  // clamps to 0..1, writes the variable, shows it

 protected:
  void showValueBubble(int hideAfterMs);
  void playWheel(QWheelEvent* event) override;
  void playRelease(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void writeBits(std::uint32_t bits) override;
  bool setFromController(double value) override;
  // The pickup marker's place on the control's travel, 0..1.
  double pickupTravel() const { return clamp01(pickupValue()); }

  float* value_;
  float shown_ = 0.0f;
  bool dragging_ = false;
  QPointF dragStart_;
  double dragStartValue_ = 0.0;
};

}  // namespace vimbrel::panel
