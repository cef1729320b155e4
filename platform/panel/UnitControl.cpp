// What knobs and faders share: a float over 0..1, set by dragging and the wheel.
#include "platform/panel/UnitControl.h"

#include "platform/panel/Control.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/ValueBubble.h"

namespace vimbrel::panel {

UnitControl::UnitControl(PnPanel* panel, Kind kind, const char* name, float* value)
    : Control(panel, kind, name), value_(value) {
  setPlayCursor(Qt::SizeVerCursor);
  sync();
}

void UnitControl::sync() {
  shown_ = value_ ? float(clamp01(*value_)) : 0.0f;
  update();
}

void UnitControl::setByUser(double value) {
  const float v = float(clamp01(value));
  if (v == shown_) return;  // nothing moved: the variable keeps what it holds
  shown_ = v;
  if (value_) *value_ = v;
  update();
}

void UnitControl::showValueBubble(int hideAfterMs) {
  bubble()->showFor(this, QString::number(shown_, 'f', 3), hideAfterMs);
}

void UnitControl::playWheel(QWheelEvent* event) {
  const double notch = (event->modifiers() & Qt::ShiftModifier) ? 0.002 : 0.02;
  setByUser(shown_ + wheelNotches(event) * notch);
  showValueBubble(900);
  event->accept();
}

void UnitControl::playRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  bubble()->hideSoon(700);
}

}  // namespace vimbrel::panel
