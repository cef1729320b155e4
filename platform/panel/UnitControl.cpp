// What knobs and faders share: a float over 0..1, set by dragging and the wheel.
#include "platform/panel/UnitControl.h"

#include <bit>

#include "platform/panel/Control.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/ValueBubble.h"

namespace vimbrel::panel {

// Ties a bound float to shown_, the 0..1 copy that is drawn. sync() reads the variable into
// shown_, while setByUser() goes the other way, and the wheel, the keys and the controller all
// pass through it, so clamping and the changedByUser() call happen in one place. writeBits()
// restores raw bits and syncs without that call. With a null variable, only shown_ moves.
UnitControl::UnitControl(PnPanel* panel, Kind kind, const char* name, float* value)
    : Control(panel, kind, name), value_(value) {
  setPlayCursor(Qt::SizeVerCursor);
  sync();
}

void UnitControl::sync() {
  shown_ = value_ ? float(clamp01(*value_)) : 0.0f;
  update();
}

std::uint32_t UnitControl::valueBits() const {
  return value_ ? std::bit_cast<std::uint32_t>(*value_) : 0u;
}

void UnitControl::writeBits(std::uint32_t bits) {
  if (value_) *value_ = std::bit_cast<float>(bits);
  sync();
}

// Compares with the shown value, not the variable: a loaded 1.5 is shown as 1, so turning further
// up leaves 1.5 in place. The old bits must be read before the write, as changedByUser() is handed
// them.
void UnitControl::setByUser(double value) {
  const float v = float(clamp01(value));
  if (v == shown_) return;  // nothing moved: the variable keeps what it holds
  const std::uint32_t before = valueBits();
  shown_ = v;
  if (value_) *value_ = v;
  changedByUser(before);
  update();
}

bool UnitControl::setFromController(double value) {
  setByUser(value);
  showValueBubble(900);
  return true;
}

QString UnitControl::valueText() const {
  const ValueFormat& format = valueFormat();
  return format.set ? format.text(shown_) : QString::number(shown_, 'f', 3);
}

void UnitControl::showValueBubble(int hideAfterMs) {
  bubble()->showFor(this, valueText(), hideAfterMs);
}

void UnitControl::keyPressEvent(QKeyEvent* event) {
  // Arrows step as a wheel notch does (finer with Shift), the page keys a tenth.
  const bool modified = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  const double fine = (event->modifiers() & Qt::ShiftModifier) ? 0.002 : 0.02;
  double step = 0;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      step = fine;
      break;
    case Qt::Key_Down:
    case Qt::Key_Left:
      step = -fine;
      break;
    case Qt::Key_PageUp:
      step = 0.1;
      break;
    case Qt::Key_PageDown:
      step = -0.1;
      break;
    default:
      break;
  }
  if (editing() || modified || step == 0) {
    event->ignore();  // the window's: layout nudges, undo, Control+Q
    return;
  }
  showFocus();
  // Steps from the clamped value, so from a variable holding 1.5, Down gives 0.98, and 0.99 with
  // Up stops at 1.
  setByUser(shown_ + step);
  showValueBubble(900);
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
