// A knob: a float over 0..1 on a turning dial, dragged up and down.
#include "platform/panel/Knob.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "platform/panel/Control.h"
#include "platform/panel/Look.h"
#include "platform/panel/PanelRecord.h"
#include "platform/panel/UnitControl.h"

namespace vimbrel::panel {

// Turns vertical dragging into a value in 0..1 and shows it as an angle. A left press takes the
// shown value as the start without changing it, and each move adds its step to dragStartValue_ and
// hands the sum to setByUser. The lit arc and the pointer are both drawn from shown_ over the same
// 270 degrees, so they end at the same angle.
Knob::Knob(PnPanel* panel, const char* name, float* value)
    : UnitControl(panel, Kind::Knob, name, value) {}

void Knob::playPress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  dragStart_ = event->globalPosition();
  dragStartValue_ = shown_;
  showValueBubble(0);
}

void Knob::playMove(QMouseEvent* event) {
  if (!dragging_) return;
  // Vertical drag: 160 pixels sweep the whole range, ten times finer with Shift.
  const QPointF pos = event->globalPosition();
  const double dy = pos.y() - dragStart_.y();
  dragStart_ = pos;
  const double perPixel = (event->modifiers() & Qt::ShiftModifier) ? 1.0 / 1600 : 1.0 / 160;
  // 40 pixels up add 0.25, or 0.025 with Shift. Clamping the running sum means that reversing
  // after overshooting an end takes effect at once.
  dragStartValue_ = clamp01(dragStartValue_ - dy * perPixel);
  setByUser(dragStartValue_);
  showValueBubble(0);
}

void Knob::paintControl(QPainter& p) {
  const qreal s = std::min(width(), height());
  const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
  const QPointF c = square.center();
  const qreal arcWidth = std::max<qreal>(2.0, s * 0.09);
  // A pen is centred on its path, so the inset of half its width keeps the arc inside the square.
  const QRectF arcRect = square.adjusted(arcWidth / 2 + 0.5, arcWidth / 2 + 0.5,
                                         -arcWidth / 2 - 0.5, -arcWidth / 2 - 0.5);
  const double v = shown_;
  // The scale: a 270-degree arc from seven o'clock to five o'clock, lit up to the value.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(look::kArcTrack, arcWidth, Qt::SolidLine, Qt::FlatCap));
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock; the negative span
  // runs clockwise.
  p.drawArc(arcRect, 225 * 16, -270 * 16);
  if (v > 0) {
    p.setPen(QPen(look::kAccent, arcWidth, Qt::SolidLine, Qt::FlatCap));
    // At 0.5 the span is -2160, or 135 degrees, ending straight up.
    p.drawArc(arcRect, 225 * 16, int(std::lround(-270 * 16 * v)));
  }
  // Where an uncaught controller stands: a faint notch across the scale.
  if (pickupShown()) {
    const double at = (225.0 - 270.0 * pickupTravel()) * M_PI / 180.0;
    // The sine is negated because y grows downwards on the screen.
    const QPointF toward(std::cos(at), -std::sin(at));
    const qreal arcRadius = arcRect.width() / 2;
    p.setPen(QPen(pickupColour(), std::max<qreal>(1.2, arcWidth * 0.6), Qt::SolidLine,
                  Qt::RoundCap));
    p.drawLine(c + toward * (arcRadius - arcWidth), c + toward * (arcRadius + arcWidth * 0.5));
  }
  // The cap.
  const qreal r = s / 2 - arcWidth - 1.6;
  // A tiny knob shows the scale alone: at 9 pixels r is 4.5 - 2 - 1.6 = 0.9, while at 10 it is 1.4
  // and the cap is drawn.
  if (r <= 1) return;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(c + QPointF(0, 0.7), r + 0.8, r + 0.8);
  QRadialGradient body(c - QPointF(r * 0.35, r * 0.45), r * 1.6);
  body.setColorAt(0, QColor(0x6a, 0x6e, 0x76));
  body.setColorAt(0.55, QColor(0x3c, 0x3f, 0x45));
  body.setColorAt(1, QColor(0x22, 0x24, 0x28));
  p.setBrush(body);
  p.setPen(QPen(QColor(0x14, 0x15, 0x17), 0.8));
  p.drawEllipse(c, r, r);
  // The pointer.
  const double angle = (225.0 - 270.0 * v) * M_PI / 180.0;
  const QPointF dir(std::cos(angle), -std::sin(angle));
  p.setPen(
      QPen(QColor(0xf6, 0xf6, 0xf6), std::max<qreal>(1.6, s * 0.075), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + dir * (r * 0.25), c + dir * (r * 0.92));
}

}  // namespace vimbrel::panel
